#include "tracer/deadline.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace yhost {
namespace {

// Longer waits would overflow the clock's nanosecond count; a year is as
// good as forever for a run.
constexpr double kMaxSeconds = 365.0 * 24 * 3600;

// The tracer waits on the image whenever it is not servicing a call, so it
// sees the stop at once; the kill is only for a tracer that cannot.
constexpr auto kKillAfterStop = std::chrono::seconds(1);

}  // namespace

Deadline::Deadline(int pidfd, double seconds)
    : fired_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      watcher_(&Deadline::Watch, this, pidfd, seconds) {}

Deadline::~Deadline() {
  Disarm();
  if (fired_fd_ >= 0) close(fired_fd_);
}

bool Deadline::Disarm() {
  {
    std::lock_guard lock(mutex_);
    disarmed_ = true;
  }
  wake_.notify_one();
  if (watcher_.joinable()) watcher_.join();
  return fired_;
}

void Deadline::Watch(int pidfd, double seconds) {
  // NaN and negative limits fire at once.
  auto limit = std::chrono::duration<double>(
      seconds > 0 ? std::min(seconds, kMaxSeconds) : 0);
  auto until = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::nanoseconds>(limit);
  std::unique_lock lock(mutex_);
  if (wake_.wait_until(lock, until, [this] { return disarmed_; })) return;
  fired_ = true;
  syscall(SYS_pidfd_send_signal, pidfd, SIGSTOP, nullptr, 0);
  uint64_t one = 1;
  ssize_t ignored = write(fired_fd_, &one, sizeof(one));
  (void)ignored;
  if (wake_.wait_for(lock, kKillAfterStop, [this] { return disarmed_; }))
    return;
  syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

}  // namespace yhost
