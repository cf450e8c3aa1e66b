#include "notify/notify_target.h"

#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.h"
#include "notify/call_filter.h"
#include "ptrace/inject_call.h"

namespace yhost {
namespace {

// Where the filter's program is put for the call that installs it: well
// below the image's stack pointer at its first instruction, in the stack
// Linux has already laid out; the bytes are put back afterwards.
constexpr uint64_t kProgramBelowStack = 4096;

// What the filter's installing call reads: the header, then the program.
struct FilterImage {
  sock_fprog header;
  CallFilter program;
};

std::string LinuxError(const char* what, int64_t result) {
  return std::string(what) + ": " + std::strerror(static_cast<int>(-result));
}

}  // namespace

Result<std::unique_ptr<NotifyTarget>> NotifyTarget::Start(
    const ImageFile& image, uint64_t call_site) {
  std::unique_ptr<NotifyTarget> target(new NotifyTarget());
  target->listener_ = std::make_shared<Listener>();
  target->wake_ = std::make_shared<ChildWake>();
  YHOST_TRY(target->wake_->Block());
  YHOST_TRY(target->Launch(image, call_site, ForeignCalls::kTrace));
  YHOST_TRY(target->InstallFilter());
  return target;
}

NotifyTarget::~NotifyTarget() {
  // Before the listener closes, which would fail the image's calls with
  // ENOSYS and let it run on.
  if (launched()) Kill();
}

NotifyTarget::Listener::~Listener() {
  if (fd >= 0) close(fd);
}

Result<std::unique_ptr<PtraceTarget>> NotifyTarget::Fork() {
  std::unique_ptr<NotifyTarget> copy(new NotifyTarget());
  YHOST_TRY(ForkInto(*copy));
  copy->listener_ = listener_;
  copy->wake_ = wake_;
  return std::unique_ptr<PtraceTarget>(std::move(copy));
}

// The image installs the filter itself, in a call made for it at its
// first instruction, and so holds the listener; the stand-in takes a copy
// and closes the image's before it runs, so the image never has one.
Status NotifyTarget::InstallFilter() {
  user_regs_struct regs;
  YHOST_TRY(PtraceTarget::GetRegisters(&regs));
  const uint64_t at = (regs.rsp - kProgramBelowStack) & ~uint64_t{15};
  FilterImage image{};
  image.program = MakeCallFilter(child().call_site());
  image.header.len = static_cast<unsigned short>(image.program.size());
  image.header.filter =
      reinterpret_cast<sock_filter*>(at + offsetof(FilterImage, program));
  FilterImage saved;
  if (ReadRaw(at, &saved, sizeof(saved)) != sizeof(saved) ||
      WriteRaw(at, &image, sizeof(image)) != sizeof(image))
    return Fail("no room on the image's stack for its call filter");
  Result<int64_t> installed = InjectSyscall(
      child(), regs, SYS_seccomp,
      {SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, at});
  WriteRaw(at, &saved, sizeof(saved));
  const int64_t fd = YHOST_TRY(std::move(installed));
  if (IsLinuxError(fd))
    return Fail(LinuxError("cannot install the call filter", fd));
  listener_->fd = static_cast<int>(
      syscall(SYS_pidfd_getfd, pidfd(), static_cast<int>(fd), 0));
  if (listener_->fd < 0) return Fail(ErrnoText("pidfd_getfd"));
  const int64_t closed = YHOST_TRY(
      InjectSyscall(child(), regs, SYS_close, {static_cast<uint64_t>(fd)}));
  if (IsLinuxError(closed))
    return Fail(LinuxError("cannot close the image's listener", closed));
  return {};
}

Result<Stop> NotifyTarget::ResumeRaw(Motion how) {
  if (how == Motion::kStep)
    return Fail("the notify backend cannot single-step the image");
  stopped_call_ = false;
  if (pending_) {
    Stop stop = *pending_;
    pending_.reset();
    return stop;
  }
  // The trace loop's threads are started by now, blocking SIGCHLD.
  if (!wake_->catching()) YHOST_TRY(wake_->Catch(listener_->fd));
  if (state_ == State::kTraced)
    YHOST_TRY(child().Resume(PTRACE_CONT, "PTRACE_CONT"));
  state_ = State::kRunning;
  return AwaitStop();
}

// A notification the image was taken out of by a signal is withdrawn: the
// stop that follows is waited for instead.
Result<Stop> NotifyTarget::AwaitStop() {
  for (;;) {
    seccomp_notif call;
    if (YHOST_TRY(wake_->Receive(&call))) {
      // A template's copies share its listener; only one runs at a time,
      // so a call of any other process is no call of this image's.
      if (call.pid != static_cast<uint32_t>(child().pid()))
        return Fail("a kernel call of process " + std::to_string(call.pid) +
                    ", not the image's");
      return NotifiedStop(call);
    }
    const std::optional<int> status = YHOST_TRY(child().Poll());
    if (!status) continue;
    state_ = State::kTraced;
    return StopOf(*status);
  }
}

// The filter notifies only calls from 64-bit code; their registers are
// known as far as the notification tells them.
Stop NotifyTarget::NotifiedStop(const seccomp_notif& call) {
  state_ = State::kNotified;
  notification_ = call.id;
  Stop stop;
  stop.kind = Stop::Kind::kCall;
  stop.regs.rip = call.data.instruction_pointer;
  stop.regs.rdi = call.data.args[0];
  stop.regs.rsi = call.data.args[1];
  stop.regs.rdx = call.data.args[2];
  stop.regs.r10 = call.data.args[3];
  stop.regs.r8 = call.data.args[4];
  stop.regs.r9 = call.data.args[5];
  return stop;
}

Result<Stop> NotifyTarget::SeccompStop() {
  unsigned long by = 0;
  if (ptrace(PTRACE_GETEVENTMSG, child().pid(), nullptr, &by) != 0)
    return Fail(ErrnoText("PTRACE_GETEVENTMSG"));
  if (by == static_cast<unsigned long>(TracedBy::kVsyscall))
    return VsyscallStop();
  return CallStop();
}

// Only rax is the answer, at a traced call as at a notified one, so that
// every call leaves the other registers alike.
Status NotifyTarget::AnswerCall(const user_regs_struct& regs) {
  if (state_ == State::kNotified) {
    seccomp_notif_resp answer{};
    answer.id = notification_;
    answer.val = static_cast<int64_t>(regs.rax);
    if (ioctl(listener_->fd, SECCOMP_IOCTL_NOTIF_SEND, &answer) == 0) {
      state_ = State::kRunning;
      return {};
    }
    if (errno != ENOENT) return Fail(ErrnoText("SECCOMP_IOCTL_NOTIF_SEND"));
    return AnswerAtSignalStop(regs.rax);
  }
  user_regs_struct now;
  YHOST_TRY(PtraceTarget::GetRegisters(&now));
  now.rax = regs.rax;
  now.orig_rax = static_cast<uint64_t>(-1);
  stopped_call_ = false;
  return PtraceTarget::SetRegisters(now);
}

// Linux has left the call to be made again once the signal is dealt with;
// with orig_rax -1 it is not, and rax holds the answer, as under ptrace.
Status NotifyTarget::AnswerAtSignalStop(uint64_t result) {
  state_ = State::kTraced;
  const int status = YHOST_TRY(child().Wait());
  if (ended()) return Fail("the image ended before it had its answer");
  user_regs_struct now;
  YHOST_TRY(PtraceTarget::GetRegisters(&now));
  now.rax = result;
  now.orig_rax = static_cast<uint64_t>(-1);
  YHOST_TRY(PtraceTarget::SetRegisters(now));
  pending_ = YHOST_TRY(StopOf(status));
  return {};
}

// SIGSTOP takes the image out of its wait into a ptrace stop, the call
// withdrawn; it is only used once the run is ending (a deadlock, a core),
// where a halt that comes at the same moment changes nothing.
Status NotifyTarget::Trace() {
  if (state_ != State::kNotified) return {};
  if (syscall(SYS_pidfd_send_signal, pidfd(), SIGSTOP, nullptr, 0) != 0)
    return Fail(ErrnoText("cannot stop the image"));
  state_ = State::kTraced;
  YHOST_TRY(child().Wait());
  stopped_call_ = !ended();
  return {};
}

bool NotifyTarget::Gone() {
  if (ended() || state_ == State::kTraced) return PtraceTarget::Gone();
  // Not in a ptrace stop: the pidfd tells whether it ended.
  pollfd end{pidfd(), POLLIN, 0};
  if (poll(&end, 1, 0) != 1) return false;
  while (!ended() && child().Wait()) {
  }
  return ended();
}

Status NotifyTarget::GetRegisters(user_regs_struct* regs) {
  YHOST_TRY(Trace());
  YHOST_TRY(PtraceTarget::GetRegisters(regs));
  // Linux leaves -ERESTARTSYS in rax of the call the stop took the image
  // out of; a ptrace call stop shows the -ENOSYS every call enters Linux
  // with. The same registers, whichever backend holds the call.
  if (stopped_call_) regs->rax = static_cast<uint64_t>(-ENOSYS);
  return {};
}

Status NotifyTarget::SetRegisters(const user_regs_struct& regs) {
  YHOST_TRY(Trace());
  stopped_call_ = false;
  return PtraceTarget::SetRegisters(regs);
}

Result<uint64_t> NotifyTarget::InstructionPointer() {
  YHOST_TRY(Trace());
  return PtraceTarget::InstructionPointer();
}

Status NotifyTarget::SetInstructionPointer(uint64_t rip) {
  YHOST_TRY(Trace());
  stopped_call_ = false;
  return PtraceTarget::SetInstructionPointer(rip);
}

Status NotifyTarget::GetFpRegisters(user_fpregs_struct* regs) {
  YHOST_TRY(Trace());
  return PtraceTarget::GetFpRegisters(regs);
}

Status NotifyTarget::SetFpRegisters(const user_fpregs_struct& regs) {
  YHOST_TRY(Trace());
  return PtraceTarget::SetFpRegisters(regs);
}

Result<siginfo_t> NotifyTarget::SignalInfo() {
  YHOST_TRY(Trace());
  return PtraceTarget::SignalInfo();
}

Result<uint64_t> NotifyTarget::DebugRegister(int index) {
  YHOST_TRY(Trace());
  return PtraceTarget::DebugRegister(index);
}

Status NotifyTarget::SetDebugRegister(int index, uint64_t value) {
  YHOST_TRY(Trace());
  return PtraceTarget::SetDebugRegister(index, value);
}

}  // namespace yhost
