#include "notify/child_wake.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.h"

namespace yhost {
namespace {

// The listener's number, a copy of it, and a descriptor on which its
// receive fails at once.
volatile sig_atomic_t gListener = -1;
volatile sig_atomic_t gListenerCopy = -1;
volatile sig_atomic_t gDud = -1;
// Set from just before Receive's ioctl until it returns.
volatile sig_atomic_t gWaiting = 0;
// A SIGCHLD came while nothing waited, or cut a wait short.
volatile sig_atomic_t gChildSignal = 0;
// The listener's number names the dud.
volatile sig_atomic_t gSwapped = 0;

// The receive about to start, or interrupted and about to be restarted
// (SA_RESTART), finds the dud under the listener's number and fails.
void OnChildSignal(int) {
  const int saved_errno = errno;
  gChildSignal = 1;
  if (gWaiting && !gSwapped) {
    dup2(gDud, gListener);
    gSwapped = 1;
  }
  errno = saved_errno;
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
  if (gListenerCopy >= 0) close(gListenerCopy);
  if (gDud >= 0) close(gDud);
  gListener = -1;
  gListenerCopy = -1;
  gDud = -1;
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

// SA_RESTART: the stand-in's other calls go on as if it never came.
Status ChildWake::Catch(int listener) {
  gListener = listener;
  gListenerCopy = fcntl(listener, F_DUPFD_CLOEXEC, 0);
  gDud = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (gListenerCopy < 0 || gDud < 0)
    return Fail(ErrnoText("cannot ready the wait for the image"));
  struct sigaction action {};
  action.sa_handler = OnChildSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  gWaiting = 0;
  gChildSignal = 0;
  gSwapped = 0;
  if (sigaction(SIGCHLD, &action, &old_action_) != 0)
    return Fail(ErrnoText("cannot catch SIGCHLD"));
  catching_ = true;
  const sigset_t set = ChildSignal();
  if (pthread_sigmask(SIG_UNBLOCK, &set, nullptr) != 0)
    return Fail("cannot unblock SIGCHLD");
  return {};
}

Result<bool> ChildWake::Receive(seccomp_notif* call) {
  std::memset(call, 0, sizeof(*call));
  gWaiting = 1;
  if (gChildSignal) {
    gWaiting = 0;
    gChildSignal = 0;
    return false;
  }
  const int received = ioctl(gListener, SECCOMP_IOCTL_NOTIF_RECV, call);
  const int error = errno;
  gWaiting = 0;
  // No handler swaps from here on: the listener goes back under its number.
  if (gSwapped) {
    if (dup2(gListenerCopy, gListener) < 0)
      return Fail(ErrnoText("cannot restore the listener"));
    gSwapped = 0;
  }
  if (received == 0) return true;
  if (error == ENOENT || error == EINTR || error == ENOTTY) {
    gChildSignal = 0;
    return false;
  }
  errno = error;
  return Fail(ErrnoText("SECCOMP_IOCTL_NOTIF_RECV"));
}

}  // namespace yhost
