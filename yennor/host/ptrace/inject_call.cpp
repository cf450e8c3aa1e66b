#include "ptrace/inject_call.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.h"

namespace yhost {
namespace {

// A `syscall` instruction, as the low bytes of a little-endian word.
constexpr uint64_t kSyscallInsn = 0x050f;
constexpr uint64_t kSyscallMask = 0xffff;

user_regs_struct CallRegs(const user_regs_struct& at_stop, uint64_t site,
                          uint64_t nr, const std::array<uint64_t, 6>& args) {
  user_regs_struct regs = at_stop;
  regs.rip = site;
  regs.orig_rax = -1;
  regs.rax = nr;
  regs.rdi = args[0];
  regs.rsi = args[1];
  regs.rdx = args[2];
  regs.r10 = args[3];
  regs.r8 = args[4];
  regs.r9 = args[5];
  return regs;
}

// Steps the child through the stops the injection causes: from a stop at a
// call's entry, first the exit stop of that call, then the entry and exit
// of ours (from an exit stop, only the latter two). Returns the exit stop's
// value. A SIGSTOP on the way is the stand-in's own (gdb's
// Ctrl-C, the time limit, an interrupt): it is held for the tracer, and
// the call goes on.
Result<int64_t> RunInjected(TracedChild& child, uint64_t nr) {
  bool entered = false;
  // Three call stops at most; more means the child is not doing our call.
  for (int stop = 0; stop < 3;) {
    const int status =
        YHOST_TRY(child.ResumeOwnCall(PTRACE_SYSCALL, "PTRACE_SYSCALL"));
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80))
      return Fail("the image stopped unexpectedly during a call made for it");
    ++stop;
    __ptrace_syscall_info info;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child.pid(), sizeof(info), &info) <= 0)
      return Fail(ErrnoText("PTRACE_GET_SYSCALL_INFO"));
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      if (info.entry.nr != nr) break;
      entered = true;
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && entered) {
      return static_cast<int64_t>(info.exit.rval);
    }
  }
  return Fail("a call made for the image did not run as expected");
}

}  // namespace

// The call is run from the stand-in's own site, whatever the image was
// stopped at (a `syscall` on its stack, an `int 0x80`): a `syscall` is
// written there for the call, over the image's bytes, which are put back.
// The site's bytes are put back even after a failure; the registers only
// after a success, as a failure ends the run.
Result<int64_t> InjectSyscall(TracedChild& child, const user_regs_struct& regs,
                              uint64_t nr,
                              const std::array<uint64_t, 6>& args) {
  const uint64_t site = child.call_site();
  errno = 0;
  const long word = ptrace(PTRACE_PEEKTEXT, child.pid(), site, nullptr);
  if (errno != 0) return Fail(ErrnoText("PTRACE_PEEKTEXT"));
  const uint64_t patched =
      (static_cast<uint64_t>(word) & ~kSyscallMask) | kSyscallInsn;
  if (ptrace(PTRACE_POKETEXT, child.pid(), site, patched) != 0)
    return Fail(ErrnoText("PTRACE_POKETEXT"));
  user_regs_struct call_regs = CallRegs(regs, site, nr, args);
  Result<int64_t> result =
      ptrace(PTRACE_SETREGS, child.pid(), nullptr, &call_regs) != 0
          ? Fail(ErrnoText("PTRACE_SETREGS"))
          : RunInjected(child, nr);
  const bool restored = ptrace(PTRACE_POKETEXT, child.pid(), site, word) == 0;
  if (!result) return result;
  if (!restored) return Fail(ErrnoText("PTRACE_POKETEXT"));
  if (ptrace(PTRACE_SETREGS, child.pid(), nullptr, &regs) != 0)
    return Fail(ErrnoText("PTRACE_SETREGS"));
  return result;
}

Result<uint64_t> InjectAnonymousMmap(TracedChild& child,
                                     const user_regs_struct& regs,
                                     uint64_t size) {
  const int64_t result = YHOST_TRY(InjectSyscall(
      child, regs, SYS_mmap,
      {0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
       static_cast<uint64_t>(-1), 0}));
  return IsLinuxError(result) ? 0 : static_cast<uint64_t>(result);
}

}  // namespace yhost
