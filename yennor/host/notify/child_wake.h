// A wait for the listener's next notification that a stop or the end of
// the traced child cuts short: the SIGCHLD Linux sends the tracer for
// either puts a descriptor that refuses the wait under the listener's
// number, so a receive about to start, or interrupted and restarted, fails
// at once. A poll of the listener and of a signalfd would cost a system
// call more per kernel call, a tenth of the call.
//
// The handler's state is the process's: one at a time, waited on by one
// thread, the tracer's; whichever thread the signal interrupts, even inside
// another handler, it only swaps a descriptor.
#pragma once

#include <linux/seccomp.h>
#include <signal.h>

#include "base/result.h"

namespace yhost {

class ChildWake {
 public:
  ChildWake() = default;
  // Puts SIGCHLD's action and its place in the mask back.
  ~ChildWake();
  ChildWake(const ChildWake&) = delete;
  ChildWake& operator=(const ChildWake&) = delete;

  // Blocks SIGCHLD in the calling thread and in the threads it starts from
  // now on, which must never take it.
  Status Block();
  // Catches SIGCHLD in the calling thread alone, the one that will wait on
  // `listener`; once, after Block and after the other threads were started.
  Status Catch(int listener);
  bool catching() const { return catching_; }

  // The listener's next notification, in `call`: true. False when a
  // SIGCHLD came first (since the last false), or the notification was
  // withdrawn: the child may have stopped or ended.
  Result<bool> Receive(seccomp_notif* call);

 private:
  bool blocked_ = false;
  bool was_blocked_ = false;
  bool catching_ = false;
  struct sigaction old_action_ {};
};

}  // namespace yhost
