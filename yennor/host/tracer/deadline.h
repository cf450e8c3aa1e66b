// The run's time limit: a watcher thread that kills the image once the
// limit has passed, so the tracing loop pays nothing per call for it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace yhost {

class Deadline {
 public:
  // Starts the clock: after `seconds`, SIGKILL goes to the process `pidfd`
  // names, unless Disarm() came first.
  Deadline(int pidfd, double seconds);
  ~Deadline();

  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // Stops the clock; true when it had already fired. Idempotent.
  bool Disarm();

 private:
  void Watch(int pidfd, double seconds);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool disarmed_ = false;
  bool fired_ = false;
  std::thread watcher_;
};

}  // namespace yhost
