#include "ptrace/traced_child.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/errno_text.h"
#include "elf/image_file.h"
#include "ptrace/backstop_filter.h"
#include "ptrace/start_calls.h"

namespace yhost {
namespace {

// The image's start does not depend on how IMAGE was spelled, nor on the
// stand-in's own environment: Linux copies the path it executes and the
// argument and environment strings onto the top of the stack, and lays the
// mappings out by the stack's limit, so all of them are fixed. The image is
// executed through its descriptor, at this number: Linux names it
// "/dev/fd/99".
constexpr int kImageFd = 99;
constexpr char kImageArg[] = "image";
constexpr rlim_t kStackLimit = rlim_t{8} << 20;
// The child's exit status when the image could not be executed.
constexpr int kExecFailed = 127;

// Closes every descriptor from 3 on but those in `kept` (-1 keeps none).
void CloseAllBut(std::array<int, 2> kept) {
  std::sort(kept.begin(), kept.end());
  int next = 3;  // the lowest descriptor not yet closed or kept
  for (int fd : kept) {
    if (fd < next) continue;
    if (fd > next) syscall(SYS_close_range, next, fd - 1, 0);
    next = fd + 1;
  }
  syscall(SYS_close_range, next, UINT_MAX, 0);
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
// image's: every signal at its default and none blocked. Ignoring a pending
// one first discards it: a Ctrl-C from before the child left the
// terminal's group is the stand-in's to handle, not the child's death.
// (Execve would reset the handled ones, not the ignored.)
void ResetSignals() {
  const KernelSigaction ignore{SIG_IGN, 0, nullptr, 0};
  const KernelSigaction fallback{SIG_DFL, 0, nullptr, 0};
  uint64_t pending = 0;
  syscall(SYS_rt_sigpending, &pending, sizeof(pending));
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    if (pending & (uint64_t{1} << (signal - 1)))
      syscall(SYS_rt_sigaction, signal, &ignore, nullptr, sizeof(uint64_t));
    syscall(SYS_rt_sigaction, signal, &fallback, nullptr, sizeof(uint64_t));
  }
  const uint64_t none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof(none));
}

// The image's descriptor at kImageFd, close-on-exec, and the stack's soft
// limit at kStackLimit (the hard limit, should that be lower); false with
// errno set on failure.
bool FixStart(int image_fd, int inherit_fd) {
  if (inherit_fd == kImageFd) {
    errno = EBUSY;
    return false;
  }
  if (image_fd != kImageFd && dup3(image_fd, kImageFd, O_CLOEXEC) < 0)
    return false;
  rlimit stack;
  if (getrlimit(RLIMIT_STACK, &stack) != 0) return false;
  stack.rlim_cur = std::min(kStackLimit, stack.rlim_max);
  return setrlimit(RLIMIT_STACK, &stack) == 0;
}

// Runs in the vforked child, all signals blocked, on the stand-in's memory
// while the stand-in waits: only plain system calls until execve, nothing
// that writes the stand-in's data but errno and `*exec_errno`, and no
// return. Should the image not be executed, leaves the errno in
// `*exec_errno`, which the stand-in reads once vfork has returned: the
// child has exited by then. `inherit_fd`, unless -1, stays open in the
// image; `call_site` is where the tracer's calls in it run from, and the
// backstop holds the image from execve on.
[[noreturn]] void ExecImage(int image_fd, pid_t tracer,
                            volatile int* exec_errno, int inherit_fd,
                            uint64_t call_site, ForeignCalls foreign) {
  // From here on the child dies with the stand-in, however and whenever it
  // is killed; should that have happened since the fork, the check sees
  // the new parent and the child ends before anything of the image runs.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != tracer)
    _exit(kExecFailed);
  // The same stack and mapping addresses on every run: reproducible traces.
  personality(ADDR_NO_RANDOMIZE);
  // Out of the terminal's foreground group: Ctrl-C reaches yennor-run,
  // which ends the run and reports, instead of reaching the image.
  setpgid(0, 0);
  ResetSignals();
  // The image stops before its first instruction, and the tracer sets its
  // options, EXITKILL first, before it runs; should the tracer die before,
  // the death signal kills the image, and the backstop fails every call it
  // makes before the signal is taken.
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 &&
      FixStart(image_fd, inherit_fd)) {
    // Nothing of the tracer's leaks into the image but what it asks for;
    // the image's own descriptor closes as it executes.
    CloseAllBut({inherit_fd, kImageFd});
    if (inherit_fd >= 0) fcntl(inherit_fd, F_SETFD, 0);
    char* const argv[] = {const_cast<char*>(kImageArg), nullptr};
    char* const envp[] = {nullptr};
    const BackstopFilter backstop(call_site, kStartStubSpan, inherit_fd,
                                  {kImageFd, kExecFailed}, foreign);
    if (backstop.Install())
      syscall(SYS_execveat, kImageFd, "", argv, envp, AT_EMPTY_PATH);
  }
  *exec_errno = errno;
  // A raw call: a wrapper may make calls of its own, which the backstop
  // refuses (the sanitizers' _exit looks for leaks).
  syscall(SYS_exit_group, kExecFailed);
  __builtin_unreachable();
}

// `exec_errno` is 0 when the child ended before it could leave one.
std::string ExecFailure(const std::string& path, int exec_errno) {
  if (exec_errno == 0) return "the image ended before its first instruction";
  return "cannot execute " + path + ": " + std::strerror(exec_errno);
}

bool StoppedBy(int status, int signal) {
  return WIFSTOPPED(status) && WSTOPSIG(status) == signal;
}

// Waits for the child's stop after execve and sets the tracer's options
// there. On failure the child is reaped; `exec_errno` is what it left.
Status AwaitExec(TracedChild& child, const std::string& path, int exec_errno) {
  // EXITKILL: should the tracer die, the child dies with it instead of
  // running on into Linux system calls with Yennor arguments.
  // TRACESECCOMP: the backstop's stops, a use of the vsyscall page among
  // them.
  const long options =
      PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACESECCOMP;
  std::string why;
  Result<int> status = child.Wait();
  if (!status) {
    why = status.error();
  } else if (StoppedBy(*status, SIGTRAP)) {
    if (ptrace(PTRACE_SETOPTIONS, child.pid(), nullptr, options) == 0)
      return {};
    why = ErrnoText("cannot set up tracing");
  }
  child.Kill();
  return Fail(why.empty() ? ExecFailure(path, exec_errno) : why);
}

}  // namespace

Result<std::unique_ptr<TracedChild>> TracedChild::Start(const ImageFile& image,
                                                        int inherit_fd,
                                                        uint64_t call_site,
                                                        ForeignCalls foreign) {
  // No handler of the stand-in's may run in the child before its signals
  // are reset.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t tracer = getpid();
  // vfork: no copy of the stand-in's address space for a child that only
  // executes the image.
  volatile int exec_errno = 0;
  pid_t pid = vfork();
  if (pid == 0)
    ExecImage(image.fd(), tracer, &exec_errno, inherit_fd, call_site, foreign);
  int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return Fail(std::string("vfork: ") + std::strerror(fork_errno));
  std::unique_ptr<TracedChild> child(new TracedChild(pid, -1, call_site));
  YHOST_TRY(AwaitExec(*child, image.path(), exec_errno));
  child->pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (child->pidfd_ < 0) {
    return Fail(ErrnoText("pidfd_open"));
  }
  return child;
}

std::unique_ptr<TracedChild> TracedChild::Adopt(pid_t pid, uint64_t call_site) {
  std::unique_ptr<TracedChild> child(new TracedChild(pid, -1, call_site));
  child->pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return child;
}

TracedChild::~TracedChild() {
  Kill();
  if (pidfd_ >= 0) close(pidfd_);
}

Status TracedChild::Resume(int request, const char* name) {
  if (ptrace(static_cast<__ptrace_request>(request), pid_, nullptr, nullptr) ==
          0 ||
      errno == ESRCH)
    return {};
  return Fail(ErrnoText(name));
}

Result<int> TracedChild::ResumeOwnCall(int request, const char* name) {
  for (;;) {
    YHOST_TRY(Resume(request, name));
    const int status = YHOST_TRY(Wait());
    if (WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP) {
      HoldStop();
      continue;
    }
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) continue;
    return status;
  }
}

Result<int> TracedChild::Wait() {
  std::optional<int> status = YHOST_TRY(WaitWith(__WALL));
  return *status;
}

Result<std::optional<int>> TracedChild::Poll() {
  return WaitWith(__WALL | WNOHANG);
}

Result<std::optional<int>> TracedChild::WaitWith(int flags) {
  if (ended_) return std::optional<int>(final_status_);
  int status;
  pid_t got;
  do {
    got = waitpid(pid_, &status, flags);
  } while (got < 0 && errno == EINTR);
  if (got == 0 && (flags & WNOHANG)) return std::optional<int>();
  if (got != pid_) return Fail(ErrnoText("waitpid"));
  if (WIFEXITED(status) || WIFSIGNALED(status)) {
    ended_ = true;
    final_status_ = status;
  }
  return std::optional<int>(status);
}

void TracedChild::Kill() {
  if (ended_) return;
  kill(pid_, SIGKILL);
  // A killed tracee may still report a stop or two before its end.
  while (!ended_ && Wait()) {
  }
}

}  // namespace yhost
