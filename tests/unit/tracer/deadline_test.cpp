// The time limit on a plain child that only waits: the stop, the kill that
// follows when nobody disarms it, and the signals that are not its own.
#include "tracer/deadline.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "waiting_child.h"

namespace yhost {
namespace {

bool Readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, 0) == 1;
}

TEST(DeadlineTest, StopsThenKillsWhenNeverDisarmed) {
  WaitingChild child;
  Deadline deadline(child.pidfd(), 0.05);
  const int stop = child.Next();
  ASSERT_TRUE(WIFSTOPPED(stop) && WSTOPSIG(stop) == SIGSTOP) << stop;
  EXPECT_TRUE(deadline.fired());
  EXPECT_TRUE(Readable(deadline.fired_fd()));
  const int end = child.Next();
  EXPECT_TRUE(WIFSIGNALED(end) && WTERMSIG(end) == SIGKILL) << end;
  EXPECT_TRUE(deadline.Disarm());
}

TEST(DeadlineTest, LimitsThatCannotBeWaitedForFireAtOnce) {
  for (double seconds : {0.0, -1.0, __builtin_nan("")}) {
    WaitingChild child;
    Deadline deadline(child.pidfd(), seconds);
    const int stop = child.Next();
    EXPECT_TRUE(WIFSTOPPED(stop)) << seconds;
    EXPECT_TRUE(deadline.Disarm()) << seconds;
  }
}

// A limit disarmed in time, and another thread's or sender's signal of the
// same number, touch nothing: the child runs on and the next limit holds.
TEST(DeadlineTest, DisarmedOrForeignSignalsLeaveTheChildRunning) {
  WaitingChild child;
  {
    Deadline early(child.pidfd(), 0.05);
    EXPECT_FALSE(early.Disarm());
  }
  Deadline later(child.pidfd(), 3600);
  kill(getpid(), SIGURG);
  usleep(200'000);
  EXPECT_FALSE(child.Changed());
  EXPECT_FALSE(later.fired());
  EXPECT_FALSE(Readable(later.fired_fd()));
}

TEST(DeadlineTest, AYearOrMoreIsAcceptedAsForever) {
  WaitingChild child;
  Deadline deadline(child.pidfd(), 1e300);
  EXPECT_FALSE(child.Changed());
  EXPECT_FALSE(deadline.Disarm());
}

}  // namespace
}  // namespace yhost
