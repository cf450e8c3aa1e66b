#include "ptrace/backstop_filter.h"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace yhost {
namespace {

constexpr unsigned kArch = offsetof(seccomp_data, arch);
constexpr unsigned kNumber = offsetof(seccomp_data, nr);
// Little-endian: a 64-bit field's low word comes first. Linux reads a
// descriptor or a status as an int, the argument's low word.
constexpr unsigned kSiteLow = offsetof(seccomp_data, instruction_pointer);
constexpr unsigned kSiteHigh = kSiteLow + 4;
constexpr unsigned kFirstArg = offsetof(seccomp_data, args);
constexpr unsigned kMmapFd = kFirstArg + 4 * 8;

// Where the jumps go.
constexpr int kImageFd = 12, kStatus = 14, kMmap = 16, kSite = 19, kAllow = 24,
              kTrace = 25, kForeign = 26;

sock_filter Load(unsigned offset) {
  return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
}

sock_filter Return(uint32_t action) {
  return BPF_STMT(BPF_RET | BPF_K, action);
}

// The jump at `at` to `yes` when the accumulator equals `value`, else to
// `no`, by default the next instruction.
sock_filter JumpIfEqual(int at, uint32_t value, int yes, int no = -1) {
  if (no < 0) no = at + 1;
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value,
                  static_cast<uint8_t>(yes - at - 1),
                  static_cast<uint8_t>(no - at - 1));
}

uint32_t Low(int64_t value) { return static_cast<uint32_t>(value); }

}  // namespace

BackstopFilter::BackstopFilter(uint64_t call_site, uint64_t span, int window_fd,
                               const ChildCalls& child, ForeignCalls foreign) {
  const uint32_t foreign_action = foreign == ForeignCalls::kKill
                                      ? SECCOMP_RET_KILL_PROCESS
                                      : SECCOMP_RET_TRACE;
  const sock_filter program[kLength] = {
      // As it installs a filter, Linux runs it over every call number of
      // both archs with interrupts off, to learn which calls it always
      // allows: tens of µs on a virtual machine, for a cache no call here
      // belongs in. A first load of what only a call can tell ends that at
      // the first instruction.
      Load(kSiteHigh),
      // A 32-bit call numbers Linux's calls differently, whatever its
      // number.
      Load(kArch),
      JumpIfEqual(2, AUDIT_ARCH_X86_64, 3, kForeign),
      Load(kNumber),
      JumpIfEqual(4, SYS_execveat, kImageFd),
      JumpIfEqual(5, SYS_exit_group, kStatus),
      JumpIfEqual(6, SYS_mmap, kMmap),
      JumpIfEqual(7, SYS_munmap, kSite),
      JumpIfEqual(8, SYS_close, kSite),
      JumpIfEqual(9, SYS_clone, kSite),
      JumpIfEqual(10, SYS_seccomp, kSite),
      Return(SECCOMP_RET_TRACE),
      // kImageFd
      Load(kFirstArg),
      JumpIfEqual(13, Low(child.image_fd), kAllow, kTrace),
      // kStatus
      Load(kFirstArg),
      JumpIfEqual(15, Low(child.failure_status), kAllow, kTrace),
      // kMmap
      Load(kMmapFd),
      JumpIfEqual(17, Low(-1), kSite),
      JumpIfEqual(18, Low(window_fd), kSite, kTrace),
      // kSite: the address after the `syscall`, less the call site, is
      // below `span`.
      Load(kSiteHigh),
      JumpIfEqual(20, static_cast<uint32_t>(call_site >> 32), 21, kTrace),
      Load(kSiteLow),
      BPF_STMT(BPF_ALU | BPF_SUB | BPF_K, Low(call_site)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, Low(span), kTrace - 24, 0),
      // kAllow
      Return(SECCOMP_RET_ALLOW),
      // kTrace
      Return(SECCOMP_RET_TRACE),
      // kForeign
      Return(foreign_action),
  };
  for (int i = 0; i < kLength; ++i) program_[i] = program[i];
}

bool BackstopFilter::Install() const {
  // Without privileges, seccomp requires no_new_privs; the image gains no
  // privileges through execve either way.
  const sock_fprog filter = {kLength, const_cast<sock_filter*>(program_)};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

}  // namespace yhost
