// Debuggers the server does not serve: hung up on at once, with a
// diagnostic on standard error saying why.
#pragma once

#include <thread>

namespace yhost::gdb {

// Accepts the connection waiting on `listen_fd`, says that `what` was
// refused because `why`, and hangs up on it.
void RefuseConnection(int listen_fd, const char* what, const char* why);

// Once the debugger has let the image go (a detach, or gdb gone), the image
// is not held again: a thread refuses every later debugger until the run
// ends, when this is destroyed.
class LateRefuser {
 public:
  explicit LateRefuser(int listen_fd);
  ~LateRefuser();

  LateRefuser(const LateRefuser&) = delete;
  LateRefuser& operator=(const LateRefuser&) = delete;

 private:
  void Refuse();

  int listen_fd_;
  int wake_fd_;
  std::thread thread_;
};

}  // namespace yhost::gdb
