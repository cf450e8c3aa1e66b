#include "notify/child_wake.h"

#include <pthread.h>
#include <setjmp.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.h"

namespace yhost {
namespace {

sigjmp_buf gWait;
// Set from the moment Receive may block until it returns: a SIGCHLD then
// jumps back into Receive, whether or not the ioctl had started.
volatile sig_atomic_t gWaiting = 0;
// A SIGCHLD came while nothing waited.
volatile sig_atomic_t gChildSignal = 0;

void OnChildSignal(int) {
  if (!gWaiting) {
    gChildSignal = 1;
    return;
  }
  gWaiting = 0;
  siglongjmp(gWait, 1);
}

sigset_t ChildSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  return set;
}

}  // namespace

ChildWake::~ChildWake() {
  if (catching_) sigaction(SIGCHLD, &old_action_, nullptr);
  if (!blocked_) return;
  const sigset_t set = ChildSignal();
  pthread_sigmask(was_blocked_ ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

Status ChildWake::Block() {
  const sigset_t set = ChildSignal();
  sigset_t old;
  if (pthread_sigmask(SIG_BLOCK, &set, &old) != 0)
    return Fail("cannot block SIGCHLD");
  blocked_ = true;
  was_blocked_ = sigismember(&old, SIGCHLD);
  return {};
}

// SA_NODEFER: the jump out of the handler leaves SIGCHLD unblocked, with no
// system call to save and restore the mask. SA_RESTART: the stand-in's
// other calls go on as if it never came.
Status ChildWake::Catch() {
  struct sigaction action {};
  action.sa_handler = OnChildSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER | SA_RESTART;
  gWaiting = 0;
  gChildSignal = 0;
  if (sigaction(SIGCHLD, &action, &old_action_) != 0)
    return Fail(ErrnoText("cannot catch SIGCHLD"));
  catching_ = true;
  const sigset_t set = ChildSignal();
  if (pthread_sigmask(SIG_UNBLOCK, &set, nullptr) != 0)
    return Fail("cannot unblock SIGCHLD");
  return {};
}

Result<bool> ChildWake::Receive(int listener, seccomp_notif* call) {
  if (sigsetjmp(gWait, 0) != 0) return false;
  gWaiting = 1;
  if (gChildSignal) {
    gWaiting = 0;
    gChildSignal = 0;
    return false;
  }
  std::memset(call, 0, sizeof(*call));
  const int received = ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, call);
  gWaiting = 0;
  if (received == 0) return true;
  if (errno == ENOENT || errno == EINTR) return false;
  return Fail(ErrnoText("SECCOMP_IOCTL_NOTIF_RECV"));
}

}  // namespace yhost
