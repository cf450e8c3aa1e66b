#include "ptrace/start_calls.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>

#include "base/errno_text.h"

namespace yhost {
namespace {

// A `syscall` instruction, as the low bytes of a little-endian word.
constexpr uint64_t kSyscallInsn = 0x050f;
constexpr uint64_t kSyscallMask = 0xffff;
constexpr uint64_t kSyscallSize = 2;

}  // namespace

StartCalls::~StartCalls() {
  if (patched_)
    ptrace(PTRACE_POKETEXT, child_.pid(), child_.call_site(), word_);
}

Status StartCalls::PatchSite() {
  const uint64_t site = child_.call_site();
  errno = 0;
  const long word = ptrace(PTRACE_PEEKTEXT, child_.pid(), site, nullptr);
  if (errno != 0) return Fail(ErrnoText("PTRACE_PEEKTEXT"));
  word_ = static_cast<uint64_t>(word);
  const uint64_t patched = (word_ & ~kSyscallMask) | kSyscallInsn;
  if (ptrace(PTRACE_POKETEXT, child_.pid(), site, patched) != 0)
    return Fail(ErrnoText("PTRACE_POKETEXT"));
  patched_ = true;
  return {};
}

Result<int64_t> StartCalls::Run(uint64_t nr,
                                const std::array<uint64_t, 6>& args) {
  if (!patched_) YHOST_TRY(PatchSite());
  user_regs_struct regs = regs_;
  regs.rip = child_.call_site();
  regs.orig_rax = static_cast<uint64_t>(-1);
  regs.rax = nr;
  regs.rdi = args[0];
  regs.rsi = args[1];
  regs.rdx = args[2];
  regs.r10 = args[3];
  regs.r8 = args[4];
  regs.r9 = args[5];
  if (ptrace(PTRACE_SETREGS, child_.pid(), nullptr, &regs) != 0)
    return Fail(ErrnoText("PTRACE_SETREGS"));
  return StepOver();
}

// The step's trap follows the call's return. A SIGSTOP on the way is the
// stand-in's own (the time limit, an interrupt, gdb's Ctrl-C): it is held
// for the tracer, and the step goes on unless the call is already done.
Result<int64_t> StartCalls::StepOver() {
  const uint64_t after = child_.call_site() + kSyscallSize;
  for (;;) {
    YHOST_TRY(child_.Resume(PTRACE_SINGLESTEP, "PTRACE_SINGLESTEP"));
    const int status = YHOST_TRY(child_.Wait());
    if (!WIFSTOPPED(status) ||
        (WSTOPSIG(status) != SIGTRAP && WSTOPSIG(status) != SIGSTOP))
      return Fail("the image stopped unexpectedly during a call made for it");
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, child_.pid(), nullptr, &regs) != 0)
      return Fail(ErrnoText("PTRACE_GETREGS"));
    if (WSTOPSIG(status) == SIGSTOP) child_.HoldStop();
    if (regs.rip == after) return static_cast<int64_t>(regs.rax);
    if (WSTOPSIG(status) == SIGTRAP || regs.rip != child_.call_site())
      return Fail("a call made for the image did not run as expected");
  }
}

Status StartCalls::Finish() {
  if (patched_) {
    patched_ = false;
    if (ptrace(PTRACE_POKETEXT, child_.pid(), child_.call_site(), word_) != 0)
      return Fail(ErrnoText("PTRACE_POKETEXT"));
  }
  if (ptrace(PTRACE_SETREGS, child_.pid(), nullptr, &regs_) != 0)
    return Fail(ErrnoText("PTRACE_SETREGS"));
  return {};
}

}  // namespace yhost
