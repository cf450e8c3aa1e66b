// Makes the child, stopped at one of its `syscall` instructions, run a Linux
// mmap of fresh anonymous read-write memory on the tracer's behalf.
#pragma once

#include <sys/user.h>

#include <cstdint>
#include <string>

#include "tracer/traced_child.h"

namespace yhost {

struct InjectedCall {
  uint64_t result = 0;  // the mapping's address, 0 when Linux refused
  std::string failure;  // set when the child could not be driven
};

// `regs` are the child's registers at a PTRACE_SYSEMU stop; they are
// restored afterwards, so the stop looks untouched to the caller.
InjectedCall InjectMmap(TracedChild& child, const user_regs_struct& regs,
                        uint64_t size);

}  // namespace yhost
