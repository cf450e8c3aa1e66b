#include "tracer/deadline.h"

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace yhost {
namespace {

// Longer waits would overflow the timer's seconds; a year is as good as
// forever for a run.
constexpr double kMaxSeconds = 365.0 * 24 * 3600;

// The tracer waits on the image whenever it is not servicing a call, and on
// fired_fd while a debugger holds the image, so it sees the stop at once and
// disarms the kill: that is only for a tracer that cannot.
constexpr double kKillAfterStop = 1;

// Ignored by default, and raised by nothing the stand-in does but a socket's
// urgent data to its owner, which no socket of the stand-in has: a signal
// that is not the timer's is dropped, as it would be without the handler.
constexpr int kTimerSignal = SIGURG;

std::atomic<uint64_t> gSerials{0};
thread_local Deadline* tCurrent = nullptr;

// NaN and negative limits fire at once: after a nanosecond, as a zero
// timer would never fire.
itimerspec After(double seconds) {
  const double limit = seconds > 0 ? std::min(seconds, kMaxSeconds) : 0;
  const double whole = std::floor(limit);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(whole);
  when.it_value.tv_nsec = std::max(static_cast<long>((limit - whole) * 1e9),
                                   when.it_value.tv_sec == 0 ? 1L : 0L);
  return when;
}

void CatchTimerSignal(void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action = {};
  action.sa_sigaction = handler;
  sigemptyset(&action.sa_mask);
  // Waits in progress go on; a poll returns EINTR, which each one retries.
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(kTimerSignal, &action, nullptr);
}

}  // namespace

Deadline::Deadline(int pidfd, double seconds)
    : pidfd_(pidfd), serial_(++gSerials), outer_(tCurrent) {
  fired_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  CatchTimerSignal(&Deadline::OnSignal);
  tCurrent = this;
  sigevent event = {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = kTimerSignal;
  event.sigev_value.sival_ptr = reinterpret_cast<void*>(serial_);
  event._sigev_un._tid = gettid();  // sigev_notify_thread_id
  have_timer_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  const itimerspec when = After(seconds);
  // Without a timer there is no limit to keep but at once.
  if (!have_timer_ || timer_settime(timer_, 0, &when, nullptr) != 0) Expire();
}

Deadline::~Deadline() {
  Disarm();
  tCurrent = outer_;
  if (fired_fd_ >= 0) close(fired_fd_);
}

bool Deadline::Disarm() {
  disarmed_.store(true);
  if (have_timer_) timer_delete(timer_);
  have_timer_ = false;
  return fired_.load();
}

void Deadline::OnSignal(int, siginfo_t* info, void*) {
  Deadline* deadline = tCurrent;
  if (info->si_code != SI_TIMER || !deadline ||
      reinterpret_cast<uint64_t>(info->si_value.sival_ptr) != deadline->serial_)
    return;
  const int saved = errno;
  deadline->Expire();
  errno = saved;
}

// Async-signal-safe: system calls and lock-free atomics only.
void Deadline::Expire() {
  if (disarmed_.load()) return;
  if (fired_.exchange(true)) {
    syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    return;
  }
  syscall(SYS_pidfd_send_signal, pidfd_, SIGSTOP, nullptr, 0);
  uint64_t one = 1;
  ssize_t ignored = write(fired_fd_, &one, sizeof(one));
  (void)ignored;
  if (!have_timer_) return;
  const itimerspec kill = After(kKillAfterStop);
  timer_settime(timer_, 0, &kill, nullptr);
}

}  // namespace yhost
