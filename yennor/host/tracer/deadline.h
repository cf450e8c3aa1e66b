// The run's time limit: a watcher thread that stops the image once the
// limit has passed, so the tracing loop pays nothing per call for it and
// can still read where the image stood.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace yhost {

class Deadline {
 public:
  // Starts the clock: after `seconds`, SIGSTOP goes to the process `pidfd`
  // names, unless Disarm() came first; SIGKILL follows a second later if
  // the tracer has not disarmed it by then.
  Deadline(int pidfd, double seconds);
  ~Deadline();

  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // Stops the clock; true when it had already fired. Idempotent.
  bool Disarm();

  // Whether the limit has passed; the tracer then ends the run at the
  // image's next stop.
  bool fired() const { return fired_.load(); }

  // Becomes readable once the limit has passed, for a wait on something
  // other than the image (a debugger holding it) that must end then too.
  int fired_fd() const { return fired_fd_; }

 private:
  void Watch(int pidfd, double seconds);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool disarmed_ = false;
  std::atomic<bool> fired_{false};
  int fired_fd_;
  std::thread watcher_;
};

}  // namespace yhost
