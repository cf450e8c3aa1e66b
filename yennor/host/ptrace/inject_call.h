// Makes the child, stopped at one of its calls, run a Linux system call on
// the tracer's behalf, from the child's call site: the heap's anonymous
// mappings. (Before the first instruction, StartCalls does.)
#pragma once

#include <sys/user.h>

#include <array>
#include <cstdint>

#include "base/result.h"
#include "ptrace/traced_child.h"

namespace yhost {

// Runs system call `nr` with `args` in the child: Linux's return value
// (-errno when it refused), or a failure when the child could not be
// driven. `regs` are the child's registers at a syscall stop; they are
// restored afterwards, so the stop looks untouched to the caller.
Result<int64_t> InjectSyscall(TracedChild& child, const user_regs_struct& regs,
                              uint64_t nr, const std::array<uint64_t, 6>& args);

// True when `result` is one of Linux's -errno values.
inline bool IsLinuxError(int64_t result) {
  return result < 0 && result > -4096;
}

// An mmap of `size` bytes of fresh anonymous read-write memory: its
// address, 0 when Linux refused.
Result<uint64_t> InjectAnonymousMmap(TracedChild& child,
                                     const user_regs_struct& regs,
                                     uint64_t size);

}  // namespace yhost
