#include "gdb/connection.h"

#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "gdb/refusal.h"
#include "tracer/interrupt.h"

namespace yhost::gdb {
namespace {

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

// Without TCP_NODELAY a reply written while gdb's acknowledgement of the
// one before is still delayed (about 40 ms) waits for it; on a pipe the
// option does not apply and its failure is no matter.
Connection::Connection(int in_fd, int out_fd, int listen_fd)
    : fd_(in_fd),
      out_fd_(out_fd),
      out_is_socket_(IsSocket(out_fd)),
      listen_fd_(listen_fd),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  int one = 1;
  setsockopt(out_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

Connection::~Connection() {
  EndWatch();
  Close();
  if (wake_fd_ >= 0) close(wake_fd_);
}

void Connection::Close() {
  SendOwedAck();
  if (out_fd_ >= 0 && out_fd_ != fd_) close(out_fd_);
  if (fd_ >= 0) close(fd_);
  fd_ = out_fd_ = -1;
}

void Connection::SendOwedAck() {
  if (ack_owed_) Send("+");
  ack_owed_ = false;
}

// What the output takes without waiting: on a pipe poll promises room
// for PIPE_BUF bytes at most.
ssize_t Connection::WriteSome(std::string_view bytes) {
  if (out_is_socket_)
    return send(out_fd_, bytes.data(), bytes.size(),
                MSG_NOSIGNAL | MSG_DONTWAIT);
  pollfd room = {out_fd_, POLLOUT, 0};
  if (poll(&room, 1, 0) <= 0 || !(room.revents & POLLOUT)) {
    errno = room.revents & (POLLERR | POLLHUP) ? EPIPE : EAGAIN;
    return -1;
  }
  return write(out_fd_, bytes.data(), std::min<size_t>(bytes.size(), PIPE_BUF));
}

// A debugger that stops reading must not hold the stand-in for good: the
// wait for room is a poll that an interrupt of the stand-in ends, through
// InterruptFd (a blocking send would be restarted after the signal, and
// the signal may hit another thread).
bool Connection::Send(std::string_view bytes) {
  while (!bytes.empty() && out_fd_ >= 0) {
    ssize_t sent = WriteSome(bytes);
    if (sent > 0) {
      bytes.remove_prefix(sent);
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd fds[3] = {{out_fd_, POLLOUT, 0},
                     {InterruptFd(), POLLIN, 0},
                     {LimitFd(), POLLIN, 0}};
    if (poll(fds, 3, -1) < 0 && errno != EINTR) return false;
    if (WaitEnds(fds[1], fds[2])) return false;
  }
  return out_fd_ >= 0;
}

bool Connection::WaitEnds(const pollfd& interrupt, const pollfd& limit) {
  if (limit.revents & POLLIN) deadline_->Disarm();
  return (interrupt.revents | limit.revents) & POLLIN;
}

// Seen between packets too: those of one read, served without a wait, may
// take longer than the kill after the stop allows.
bool Connection::LimitPassed() {
  if (!deadline_ || !deadline_->fired()) return false;
  deadline_->Disarm();
  return true;
}

void Connection::Reply(std::string_view payload) {
  last_reply_ = EncodePacket(payload);
  Send((ack_owed_ ? "+" : "") + last_reply_);
  ack_owed_ = false;
}

// One debugger at a time: a second one is hung up on, and the session goes
// on.
void Connection::RefuseSecond() {
  RefuseConnection(listen_fd_, "a second connection",
                   "a debugger is already attached");
}

// Only a wait for good ends at the time limit: a bounded one, for the ack
// of the run's last reply, is let finish.
bool Connection::Receive(int timeout_ms) {
  for (;;) {
    if (fd_ < 0) return false;
    pollfd fds[4] = {{fd_, POLLIN, 0},
                     {listen_fd_, POLLIN, 0},
                     {InterruptFd(), POLLIN, 0},
                     {timeout_ms < 0 ? LimitFd() : -1, POLLIN, 0}};
    int ready = poll(fds, 4, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;  // an error, or the time is up
    if (WaitEnds(fds[2], fds[3])) return false;
    if (fds[1].revents & POLLIN) RefuseSecond();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    ssize_t got = read(fd_, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    std::vector<PacketEvent> events;
    reader_.Feed({buffer, static_cast<size_t>(got)}, &events);
    for (PacketEvent& e : events) events_.push_back(std::move(e));
    return true;
  }
}

bool Connection::NextPacket(std::string* payload) {
  for (;;) {
    while (!events_.empty()) {
      if (LimitPassed()) return false;
      PacketEvent event = std::move(events_.front());
      events_.pop_front();
      switch (event.kind) {
        case PacketEvent::Kind::kPacket:
          ack_owed_ = acknowledging_;
          // Served here: the acknowledgements are this side's business.
          // The reply still carries the packet's '+'.
          if (event.payload == "QStartNoAckMode") {
            Reply("OK");
            acknowledging_ = false;
            break;
          }
          *payload = std::move(event.payload);
          return true;
        case PacketEvent::Kind::kNack:
          if (acknowledging_) Send(last_reply_);
          break;
        case PacketEvent::Kind::kBadChecksum:
          // Without acknowledgements gdb sends nothing again: said, not
          // hidden.
          if (acknowledging_)
            Send("-");
          else
            std::fputs(
                "yennor-run: gdb: dropped a packet with a bad checksum\n",
                stderr);
          break;
        case PacketEvent::Kind::kOversized:
          std::fprintf(stderr,
                       "yennor-run: gdb: refused a packet of more than %zu "
                       "bytes\n",
                       kMaxPayload);
          ack_owed_ = acknowledging_;
          Reply("E01");
          break;
        case PacketEvent::Kind::kAck:
        case PacketEvent::Kind::kInterrupt:  // the image is stopped already
          break;
      }
    }
    if (!Receive(-1)) return false;
  }
}

void Connection::AwaitAck(int timeout_ms) {
  if (!acknowledging_) return;
  for (;;) {
    for (const PacketEvent& e : events_)
      if (e.kind == PacketEvent::Kind::kAck) return;
    events_.clear();
    if (!Receive(timeout_ms)) return;
  }
}

void Connection::WatchWhileRunning(int pidfd) {
  SendOwedAck();
  interrupted_ = false;
  gone_ = false;
  dropped_ = 0;
  uint64_t drained;
  while (read(wake_fd_, &drained, sizeof(drained)) > 0) {
  }
  watcher_ = std::thread(&Connection::Watch, this, pidfd);
}

void Connection::EndWatch() {
  if (!watcher_.joinable()) return;
  uint64_t one = 1;
  ssize_t ignored = write(wake_fd_, &one, sizeof(one));
  (void)ignored;
  watcher_.join();
  if (dropped_ != 0)
    std::fprintf(stderr,
                 "yennor-run: gdb: dropped %zu packet%s sent while the "
                 "image ran\n",
                 dropped_, dropped_ == 1 ? "" : "s");
  if (gone_) Close();
}

void Connection::Watch(int pidfd) {
  auto stop_image = [pidfd] {
    syscall(SYS_pidfd_send_signal, pidfd, SIGSTOP, nullptr, 0);
  };
  // One list for the whole watch: a flood of bytes costs no allocation per
  // read.
  std::vector<PacketEvent> events;
  for (;;) {
    pollfd fds[3] = {
        {wake_fd_, POLLIN, 0}, {fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    int ready = poll(fds, 3, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[0].revents & POLLIN)) return;
    if (fds[2].revents & POLLIN) RefuseSecond();
    if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    ssize_t got = read(fd_, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      gone_ = true;
      stop_image();
      return;
    }
    events.clear();
    reader_.Feed({buffer, static_cast<size_t>(got)}, &events);
    for (const PacketEvent& e : events) {
      switch (e.kind) {
        case PacketEvent::Kind::kInterrupt:
          if (!interrupted_.exchange(true)) stop_image();
          break;
        case PacketEvent::Kind::kAck:
        case PacketEvent::Kind::kNack:  // nothing was sent to repeat
          break;
        case PacketEvent::Kind::kPacket:
        case PacketEvent::Kind::kBadChecksum:
        case PacketEvent::Kind::kOversized:
          ++dropped_;
          break;
      }
    }
  }
}

}  // namespace yhost::gdb
