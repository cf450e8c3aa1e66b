#include "ptrace/fork_copy.h"

#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/errno_text.h"
#include "ptrace/inject_call.h"

namespace yhost {
namespace {

// CLONE_PTRACE: the copy is traced by the template's tracer from its birth
// and stops with SIGSTOP before its first instruction. CLONE_PARENT: the
// stand-in is its parent, so that it is reaped there and the template,
// which never runs again, is never told of its end.
constexpr uint64_t kCloneFlags = CLONE_PTRACE | CLONE_PARENT | SIGCHLD;

Status AwaitBirthStop(pid_t pid) {
  int status;
  pid_t got;
  do {
    got = waitpid(pid, &status, __WALL);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return Fail(ErrnoText("waitpid"));
  if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGSTOP)
    return Fail("the image's copy did not stop at its birth");
  return {};
}

// The fork ran from the call site while a `syscall` was written over it:
// the copy gets the template's own bytes back, and the registers of the
// template's first instruction.
Status SetUpCopy(pid_t pid, const TracedChild& tmpl,
                 const user_regs_struct& start) {
  YHOST_TRY(AwaitBirthStop(pid));
  errno = 0;
  const long word =
      ptrace(PTRACE_PEEKTEXT, tmpl.pid(), tmpl.call_site(), nullptr);
  if (errno != 0) return Fail(ErrnoText("PTRACE_PEEKTEXT"));
  if (ptrace(PTRACE_POKETEXT, pid, tmpl.call_site(), word) != 0)
    return Fail(ErrnoText("PTRACE_POKETEXT"));
  if (ptrace(PTRACE_SETREGS, pid, nullptr, &start) != 0)
    return Fail(ErrnoText("PTRACE_SETREGS"));
  return {};
}

void KillCopy(pid_t pid) {
  kill(pid, SIGKILL);
  int status;
  while (waitpid(pid, &status, __WALL) == pid &&
         !(WIFEXITED(status) || WIFSIGNALED(status))) {
  }
}

}  // namespace

Result<pid_t> ForkStoppedCopy(TracedChild& tmpl,
                              const user_regs_struct& start) {
  const int64_t pid = YHOST_TRY(
      InjectSyscall(tmpl, start, SYS_clone, {kCloneFlags, 0, 0, 0, 0, 0}));
  if (IsLinuxError(pid))
    return Fail(std::string("cannot fork the image's template: ") +
                std::strerror(static_cast<int>(-pid)));
  Status set_up = SetUpCopy(static_cast<pid_t>(pid), tmpl, start);
  if (set_up) return static_cast<pid_t>(pid);
  KillCopy(static_cast<pid_t>(pid));
  return Fail(set_up.error());
}

}  // namespace yhost
