// The notify backend's seccomp filter: every call of the image meets it,
// and it sends each to where it can be serviced. Kernel calls go to the
// stand-in through seccomp's user notification; what needs ptrace (a map,
// which changes the address space; a call from 32-bit code or at the call
// site; a use of the vsyscall page) stops the image for the tracer. Nothing
// is let through to Linux.
#pragma once

#include <linux/filter.h>

#include <array>
#include <cstdint>

namespace yhost {

// The data a SECCOMP_RET_TRACE stop carries (PTRACE_GETEVENTMSG).
enum class TracedBy : uint16_t {
  kCall = 1,      // a call the tracer services, or tells apart by its arch
  kVsyscall = 2,  // Linux's emulation of a vsyscall entry
};

using CallFilter = std::array<sock_filter, 19>;

// The program for an image whose tracer injects its own calls at
// `call_site`, or from the start calls' stub written there: calls from
// there reach the tracer too, which lets its own through.
CallFilter MakeCallFilter(uint64_t call_site);

}  // namespace yhost
