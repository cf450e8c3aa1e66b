// The child the time limit's tests stop and kill.
#pragma once

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace yhost {

// A child that waits for signals, with a pidfd naming it; killed and reaped
// at the end.
class WaitingChild {
 public:
  WaitingChild() {
    pid_ = fork();
    if (pid_ == 0) {
      for (;;) pause();
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }
  ~WaitingChild() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(pidfd_);
  }
  int pidfd() const { return pidfd_; }
  // The next stop or end, as waitpid reports it.
  int Next() const {
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, WUNTRACED), pid_);
    return status;
  }
  // Whether the child has stopped or ended without a wait.
  bool Changed() const {
    int status = 0;
    return waitpid(pid_, &status, WUNTRACED | WNOHANG) == pid_;
  }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
};

}  // namespace yhost
