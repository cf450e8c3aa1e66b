// The vsyscall page: Linux maps it into every x86-64 process and, on this
// kernel, emulates a call to any of its three entries on the page fault,
// with no system call for PTRACE_SYSEMU to stop. The page cannot be
// unmapped, but the emulation consults seccomp first: a filter that sends
// its three calls to the tracer stops each use before Linux acts on it.
#pragma once

#include <cstdint>
#include <string>

namespace yhost {

// Installs the filter in the calling process, for all it will execute;
// false with errno set on failure. Async-signal-safe: for the forked child.
bool FilterVsyscalls();

// "vsyscall gettimeofday" for an address in the page's gettimeofday entry,
// and so on; empty for an address outside the page.
std::string VsyscallName(uint64_t address);

}  // namespace yhost
