#include "tracer/traced_child.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/errno_text.h"
#include "tracer/vsyscall_filter.h"

namespace yhost {
namespace {

// Closes every descriptor from 3 on but `first` and `second` (either
// may be -1).
void CloseAllBut(int first, int second) {
  int low = std::min(first, second), high = std::max(first, second);
  if (low >= 3) syscall(SYS_close_range, 3, low - 1, 0);
  if (high >= 3) syscall(SYS_close_range, std::max(low + 1, 3), high - 1, 0);
  syscall(SYS_close_range, std::max(high + 1, 3), UINT_MAX, 0);
}

// The kernel's sigaction, for the raw call: the C library refuses to touch
// the two signals it keeps for itself, which an ignoring parent may have
// left ignored all the same.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

// Nothing of the stand-in's signal set-up, nor of what it inherited, is the
// image's: every signal at its default and none blocked. Ignoring each
// first discards what is pending: a Ctrl-C from before the child left the
// terminal's group is the stand-in's to handle, not the child's death.
void ResetSignals() {
  const KernelSigaction ignore{SIG_IGN, 0, nullptr, 0};
  const KernelSigaction fallback{SIG_DFL, 0, nullptr, 0};
  for (int signal = 1; signal < NSIG; ++signal) {
    syscall(SYS_rt_sigaction, signal, &ignore, nullptr, sizeof(uint64_t));
    syscall(SYS_rt_sigaction, signal, &fallback, nullptr, sizeof(uint64_t));
  }
  const uint64_t none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof(none));
}

// Runs in the forked child, all signals blocked: only async-signal-safe
// calls until execve. Reports an errno through `error_fd` (close-on-exec,
// so a successful execve leaves the parent reading end-of-file).
// `inherit_fd`, unless -1, stays open in the image.
[[noreturn]] void ExecImage(const char* path, pid_t tracer, int error_fd,
                            int inherit_fd) {
  // From here on the child dies with the stand-in, however and whenever it
  // is killed; should that have happened since the fork, the check sees
  // the new parent and the child ends before anything of the image runs.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != tracer) _exit(127);
  // The same stack and mapping addresses on every run: reproducible traces.
  personality(ADDR_NO_RANDOMIZE);
  // Out of the terminal's foreground group: Ctrl-C reaches yennor-run,
  // which ends the run and reports, instead of reaching the image.
  setpgid(0, 0);
  ResetSignals();
  // The stop lets the tracer set its options, EXITKILL first, before the
  // image exists.
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 && raise(SIGSTOP) == 0) {
    // Nothing of the tracer's leaks into the image but what it asks for.
    CloseAllBut(error_fd, inherit_fd);
    if (inherit_fd >= 0) fcntl(inherit_fd, F_SETFD, 0);
    char* const argv[] = {const_cast<char*>(path), nullptr};
    char* const envp[] = {nullptr};
    if (FilterVsyscalls()) execve(path, argv, envp);
  }
  int err = errno;
  ssize_t ignored = write(error_fd, &err, sizeof(err));
  (void)ignored;
  _exit(127);
}

std::string ExecFailure(const std::string& path, int error_fd) {
  int err = 0;
  if (read(error_fd, &err, sizeof(err)) != sizeof(err))
    return "the image ended before its first instruction";
  return "cannot execute " + path + ": " + std::strerror(err);
}

bool StoppedBy(int status, int signal) {
  return WIFSTOPPED(status) && WSTOPSIG(status) == signal;
}

// Drives the child from its stop before execve to the stop after it, with
// the tracer's options set in between. On failure the child is reaped.
Status AwaitExec(TracedChild& child, const std::string& path, int error_fd) {
  // EXITKILL: should the tracer die, the child dies with it instead of
  // running on into Linux system calls with Yennor arguments.
  // TRACESECCOMP: the vsyscall filter's stops.
  const long options =
      PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACESECCOMP;
  int status = 0;
  std::string why;
  if (!child.Wait(&status)) {
    why = ErrnoText("waitpid");
  } else if (StoppedBy(status, SIGSTOP)) {
    if (ptrace(PTRACE_SETOPTIONS, child.pid(), nullptr, options) != 0)
      why = ErrnoText("cannot set up tracing");
    else if (!child.Resume(PTRACE_CONT))
      why = ErrnoText("PTRACE_CONT");
    else if (!child.Wait(&status))
      why = ErrnoText("waitpid");
    else if (StoppedBy(status, SIGTRAP))
      return {};
  }
  // Before the pipe is read: the child holds its other end.
  child.Kill();
  return Fail(why.empty() ? ExecFailure(path, error_fd) : why);
}

}  // namespace

Result<std::unique_ptr<TracedChild>> TracedChild::Start(const std::string& path,
                                                        int inherit_fd,
                                                        uint64_t call_site) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return Fail(ErrnoText("pipe"));
  }
  // No handler of the stand-in's may run in the child before its signals
  // are reset.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t tracer = getpid();
  pid_t pid = fork();
  if (pid == 0) ExecImage(path.c_str(), tracer, pipe_fds[1], inherit_fd);
  int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    return Fail(std::string("fork: ") + std::strerror(fork_errno));
  }
  std::unique_ptr<TracedChild> child(new TracedChild(pid, -1, call_site));
  Status started = AwaitExec(*child, path, pipe_fds[0]);
  close(pipe_fds[0]);
  if (!started) return Fail(started.error());
  child->pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (child->pidfd_ < 0) {
    return Fail(ErrnoText("pidfd_open"));
  }
  return child;
}

TracedChild::~TracedChild() {
  Kill();
  if (pidfd_ >= 0) close(pidfd_);
}

bool TracedChild::Resume(int request) {
  return ptrace(static_cast<__ptrace_request>(request), pid_, nullptr,
                nullptr) == 0;
}

bool TracedChild::Wait(int* status) {
  if (ended_) {
    *status = final_status_;
    return true;
  }
  pid_t got;
  do {
    got = waitpid(pid_, status, __WALL);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  if (WIFEXITED(*status) || WIFSIGNALED(*status)) {
    ended_ = true;
    final_status_ = *status;
  }
  return true;
}

void TracedChild::Kill() {
  if (ended_) return;
  kill(pid_, SIGKILL);
  int status;
  // A killed tracee may still report a stop or two before its end.
  while (!ended_ && Wait(&status)) {
  }
}

}  // namespace yhost
