// The run's time limit: a timer whose signal, handled in the thread that
// runs the image, stops the image once the limit has passed. The tracing
// loop pays nothing per call for it, no thread waits beside it, and the
// tracer can still read where the image stood.
#pragma once

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace yhost {

class Deadline {
 public:
  // Starts the clock: after `seconds`, SIGSTOP goes to the process `pidfd`
  // names, unless Disarm() came first; SIGKILL follows a second later if
  // the tracer has not disarmed it by then, as any wait of its own that
  // sees fired_fd() does. The timer signals the calling thread, which must
  // outlive the Deadline.
  Deadline(int pidfd, double seconds);
  ~Deadline();

  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // Stops the clock, the kill after the stop included; true when it had
  // already fired, as fired() stays. Idempotent.
  bool Disarm();

  // Whether the limit has passed; the tracer then ends the run at the
  // image's next stop.
  bool fired() const { return fired_.load(); }

  // Becomes readable once the limit has passed, for a wait on something
  // other than the image (a debugger holding it) that must end then too.
  int fired_fd() const { return fired_fd_; }

 private:
  static void OnSignal(int signal, siginfo_t* info, void* context);
  // In the signal handler: the first expiry stops the image, the second
  // kills it.
  void Expire();

  const int pidfd_;
  // Tells this Deadline's signals from those of one gone before it.
  const uint64_t serial_;
  Deadline* const outer_;  // the thread's Deadline before this one
  int fired_fd_ = -1;
  timer_t timer_{};
  bool have_timer_ = false;
  std::atomic<bool> disarmed_{false};
  std::atomic<bool> fired_{false};
};

}  // namespace yhost
