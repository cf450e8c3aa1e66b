// The vsyscall page: Linux maps it into every x86-64 process and, on this
// kernel, emulates a call to any of its three entries on the page fault.
// The page cannot be unmapped; the backstop stops each use for the tracer.
#pragma once

#include <cstdint>

namespace yhost {

// "vsyscall gettimeofday" for an address in the page's gettimeofday entry,
// and so on; empty for an address outside the page.
const char* VsyscallName(uint64_t address);

}  // namespace yhost
