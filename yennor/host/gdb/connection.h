// gdb's end of the socket or pipe: packets in and out, with the protocol's
// acknowledgements, and a watch on it while the image runs for Ctrl-C.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>

#include "gdb/packet.h"
#include "tracer/deadline.h"

namespace yhost::gdb {

class Connection {
 public:
  // Takes `in_fd` and `out_fd` (one socket, or the two ends of gdb's
  // pipe); `listen_fd`, unless -1, is watched for a second debugger, which
  // is refused with a diagnostic.
  Connection(int in_fd, int out_fd, int listen_fd);
  ~Connection();

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The next packet's payload; bad checksums are answered with '-',
  // oversized packets with an error, and QStartNoAckMode is served here,
  // until a packet comes. Its '+' goes out with the reply, or before the
  // image runs. False once gdb has gone, or an interrupt of the stand-in
  // came meanwhile, or once the time limit has passed.
  bool NextPacket(std::string* payload);

  // Sends a reply packet, in one write with the '+' it owes (kept, should
  // gdb ask for it again).
  void Reply(std::string_view payload);

  // Waits up to `timeout_ms` for gdb's '+' to the last reply: a final reply
  // hung up on before it is acknowledged reaches gdb as a broken pipe. No
  // wait once acknowledgements are off.
  void AwaitAck(int timeout_ms);

  // While the image runs: a thread that sends SIGSTOP to `pidfd` on the
  // first Ctrl-C, or when gdb goes away, so the tracer gets the image back.
  // It holds nothing of what it reads: gdb sends no packet to a running
  // image, so any that comes is dropped, and said so at the watch's end.
  void WatchWhileRunning(int pidfd);
  // Ends the watch; the connection is closed if gdb went away meanwhile.
  void EndWatch();

  // Once `deadline` has fired no wait without a bound of its own waits for
  // gdb, and the first that sees it disarms it: the run ends then, so the
  // kill that follows the stop, for a tracer that sees nothing, must not
  // take the image before the tracer reads where it stood, however long
  // the way back to it takes.
  void EndWaitsAt(Deadline& deadline) { deadline_ = &deadline; }

  bool open() const { return fd_ >= 0; }
  void Close();

 private:
  // Reads what is there, or waits up to `timeout_ms` (-1: until the time
  // limit) for it; false on end of file, error, interrupt or time-out.
  bool Receive(int timeout_ms);
  int LimitFd() const { return deadline_ ? deadline_->fired_fd() : -1; }
  // Whether a wait ends, at an interrupt or at the limit, which it then
  // disarms; `interrupt` and `limit` as the wait polled them.
  bool WaitEnds(const pollfd& interrupt, const pollfd& limit);
  // Whether the limit has passed, disarming it then.
  bool LimitPassed();
  void RefuseSecond();
  void Watch(int pidfd);
  ssize_t WriteSome(std::string_view bytes);
  bool Send(std::string_view bytes);
  // The '+' of a packet that gets no reply before the image runs or the
  // connection closes.
  void SendOwedAck();

  int fd_;  // gdb's packets come in here
  int out_fd_;
  bool out_is_socket_;
  int listen_fd_;
  int wake_fd_;
  Deadline* deadline_ = nullptr;
  PacketReader reader_;
  std::deque<PacketEvent> events_;
  std::string last_reply_;
  bool acknowledging_ = true;  // until QStartNoAckMode
  bool ack_owed_ = false;
  std::thread watcher_;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> gone_{false};
  // Packets the watcher dropped; read once it has ended.
  size_t dropped_ = 0;
};

}  // namespace yhost::gdb
