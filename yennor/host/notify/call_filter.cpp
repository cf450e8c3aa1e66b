#include "notify/call_filter.h"

#include <linux/audit.h>
#include <linux/seccomp.h>

#include <cstddef>

#include "ptrace/start_calls.h"
#include "ytypes.h"

namespace yhost {
namespace {

constexpr uint64_t kVsyscallPage = 0xffffffffff600000;
constexpr uint32_t kPageMask = ~uint32_t{0xfff};
// The site is page-aligned, so the stub's span is an aligned block.
static_assert((kStartStubSpan & (kStartStubSpan - 1)) == 0);
constexpr uint32_t kStubMask = ~static_cast<uint32_t>(kStartStubSpan - 1);

// seccomp_data's 64-bit words, a half at a time, little-endian.
constexpr uint32_t kArch = offsetof(seccomp_data, arch);
constexpr uint32_t kIpLow = offsetof(seccomp_data, instruction_pointer);
constexpr uint32_t kIpHigh = kIpLow + 4;
constexpr uint32_t kNumberLow = offsetof(seccomp_data, args);  // rdi
constexpr uint32_t kNumberHigh = kNumberLow + 4;

constexpr uint32_t Low(uint64_t word) { return static_cast<uint32_t>(word); }
constexpr uint32_t High(uint64_t word) {
  return static_cast<uint32_t>(word >> 32);
}

constexpr uint32_t kNotify = SECCOMP_RET_USER_NOTIF;
constexpr uint32_t kTraceCall =
    SECCOMP_RET_TRACE | static_cast<uint32_t>(TracedBy::kCall);
constexpr uint32_t kTraceVsyscall =
    SECCOMP_RET_TRACE | static_cast<uint32_t>(TracedBy::kVsyscall);

sock_filter Load(uint32_t offset) {
  return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
}
sock_filter JumpIfEqual(uint32_t value, uint8_t if_equal, uint8_t otherwise) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, if_equal, otherwise);
}
sock_filter Return(uint32_t action) {
  return BPF_STMT(BPF_RET | BPF_K, action);
}

}  // namespace

// The jumps count the instructions they skip; the returns are the last
// three. The call number is matched on all 64 bits of rdi, as the kernel
// model reads it; Linux's own number (rax, with or without the x32 bit) is
// not looked at, as no call goes to Linux.
CallFilter MakeCallFilter(uint64_t call_site) {
  return {{
      // 0: a call from 32-bit code, or through int 0x80.
      Load(kArch),
      JumpIfEqual(AUDIT_ARCH_X86_64, 0, 15),
      // 2: the vsyscall page, which no `syscall` instruction can end in.
      Load(kIpHigh),
      JumpIfEqual(High(kVsyscallPage), 0, 3),
      Load(kIpLow),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kPageMask),
      JumpIfEqual(Low(kVsyscallPage), 11, 0),
      // 7: the call site and the stub's span from it, where the image might
      // have a `syscall` of its own.
      Load(kIpHigh),
      JumpIfEqual(High(call_site), 0, 3),
      Load(kIpLow),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kStubMask),
      JumpIfEqual(Low(call_site), 5, 0),
      // 12: a map, which the tracer makes with an mmap in the image.
      Load(kNumberHigh),
      JumpIfEqual(High(kYennorAddressSpaceMap), 0, 2),
      Load(kNumberLow),
      JumpIfEqual(Low(kYennorAddressSpaceMap), 1, 0),
      // 16: every other kernel call.
      Return(kNotify),
      Return(kTraceCall),
      Return(kTraceVsyscall),
  }};
}

}  // namespace yhost
