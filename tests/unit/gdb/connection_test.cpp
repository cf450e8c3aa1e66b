// The connection at the run's time limit, over a socket pair whose far end
// the test holds and never reads.
#include "gdb/connection.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../tracer/waiting_child.h"

namespace yhost::gdb {
namespace {

// The time limit's own signal, the kill's included, comes to this thread
// and breaks the poll off: it is polled again.
bool EndsWithin(int pidfd, int timeout_ms) {
  pollfd entry{pidfd, POLLIN, 0};
  int ready;
  do ready = poll(&entry, 1, timeout_ms);
  while (ready < 0 && errno == EINTR);
  return ready == 1;
}

// Leaves no room in the socket `fd` writes to: the next reply must wait.
void FillToTheBrim(int fd) {
  const std::string block(4096, 'x');
  for (size_t size : {block.size(), size_t{1}})
    while (send(fd, block.data(), size, MSG_DONTWAIT) > 0) {
    }
}

// A wait for gdb, to read or to write, that sees the limit ends the run:
// the image the debugger holds is not killed meanwhile, however long the
// way back to the tracer takes. The kill would come a second after the
// stop; the bound allows more than twice that.
TEST(ConnectionTest, AWaitThatSeesTheLimitKeepsTheImageFromTheKill) {
  for (bool writes : {false, true}) {
    const char* what = writes ? "a reply gdb never reads" : "a packet wait";
    WaitingChild child;
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    if (writes) FillToTheBrim(ends[0]);
    Deadline deadline(child.pidfd(), 0.05);
    Connection connection(ends[0], ends[0], -1);
    connection.EndWaitsAt(deadline);
    std::string payload;
    if (writes)
      connection.Reply("OK");
    else
      EXPECT_FALSE(connection.NextPacket(&payload)) << what;
    EXPECT_TRUE(deadline.fired()) << what;
    EXPECT_FALSE(EndsWithin(child.pidfd(), 2500)) << what;
    close(ends[1]);
  }
}

// Packets that came in one read are served without a wait between them:
// the limit is seen between them too, or a flood of them keeps the tracer
// from the image past the kill.
TEST(ConnectionTest, PacketsAlreadyReadAreNotServedPastTheLimit) {
  WaitingChild child;
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  Connection connection(ends[0], ends[0], -1);
  const std::string packets = "$?#3f$?#3f";
  ASSERT_EQ(write(ends[1], packets.data(), packets.size()),
            static_cast<ssize_t>(packets.size()));
  std::string payload;
  ASSERT_TRUE(connection.NextPacket(&payload));
  Deadline deadline(child.pidfd(), 0);
  connection.EndWaitsAt(deadline);
  ASSERT_TRUE(WIFSTOPPED(child.Next()));
  EXPECT_FALSE(connection.NextPacket(&payload)) << "served " << payload;
  EXPECT_FALSE(EndsWithin(child.pidfd(), 2500));
  close(ends[1]);
}

}  // namespace
}  // namespace yhost::gdb
