#include "tracer/inject_mmap.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

namespace yhost {
namespace {

// The instruction the child is stopped behind; the rewind reruns it.
constexpr uint8_t kSyscallInsn[2] = {0x0f, 0x05};

bool StoppedBehindSyscall(pid_t pid, uint64_t rip) {
  uint8_t insn[2];
  iovec local{insn, sizeof(insn)};
  iovec remote{reinterpret_cast<void*>(rip - 2), sizeof(insn)};
  return process_vm_readv(pid, &local, 1, &remote, 1, 0) == sizeof(insn) &&
         std::memcmp(insn, kSyscallInsn, sizeof(insn)) == 0;
}

user_regs_struct MmapRegs(const user_regs_struct& at_stop, uint64_t size) {
  user_regs_struct regs = at_stop;
  regs.rip -= 2;
  regs.orig_rax = -1;
  regs.rax = SYS_mmap;
  regs.rdi = 0;
  regs.rsi = size;
  regs.rdx = PROT_READ | PROT_WRITE;
  regs.r10 = MAP_PRIVATE | MAP_ANONYMOUS;
  regs.r8 = static_cast<uint64_t>(-1);
  regs.r9 = 0;
  return regs;
}

std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Steps the child through the stops the injection causes: first the exit
// stop of the emulated call it was stopped in, then the entry and exit of
// the mmap. Returns the exit stop's value in `*rval`.
std::string RunInjected(TracedChild& child, int64_t* rval) {
  bool entered = false;
  // Three stops are expected; more means the child is not doing our call.
  for (int stop = 0; stop < 3; ++stop) {
    int status;
    if (!child.Resume(PTRACE_SYSCALL)) return Errno("PTRACE_SYSCALL");
    if (!child.Wait(&status)) return Errno("waitpid");
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80))
      return "the image stopped unexpectedly while mapping memory";
    __ptrace_syscall_info info;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child.pid(), sizeof(info), &info) <= 0)
      return Errno("PTRACE_GET_SYSCALL_INFO");
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      if (info.entry.nr != SYS_mmap) break;
      entered = true;
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && entered) {
      *rval = info.exit.rval;
      return "";
    }
  }
  return "the injected mmap did not run as expected";
}

}  // namespace

InjectedCall InjectMmap(TracedChild& child, const user_regs_struct& regs,
                        uint64_t size) {
  InjectedCall call;
  if (!StoppedBehindSyscall(child.pid(), regs.rip)) {
    call.failure =
        "cannot map memory: the image is not stopped behind a "
        "syscall instruction";
    return call;
  }
  user_regs_struct mmap_regs = MmapRegs(regs, size);
  if (ptrace(PTRACE_SETREGS, child.pid(), nullptr, &mmap_regs) != 0) {
    call.failure = Errno("PTRACE_SETREGS");
    return call;
  }
  int64_t rval = 0;
  call.failure = RunInjected(child, &rval);
  if (!call.failure.empty()) return call;
  if (ptrace(PTRACE_SETREGS, child.pid(), nullptr, &regs) != 0) {
    call.failure = Errno("PTRACE_SETREGS");
    return call;
  }
  // Linux returns -errno in the last page of the address space.
  if (rval < 0 && rval > -4096) return call;
  call.result = static_cast<uint64_t>(rval);
  return call;
}

}  // namespace yhost
