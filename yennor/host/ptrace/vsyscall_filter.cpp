#include "ptrace/vsyscall_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace yhost {
namespace {

constexpr uint64_t kPage = 0xffffffffff600000;
constexpr uint64_t kPageSize = 4096;
constexpr uint64_t kEntrySize = 0x400;

// The entries in page order, with the Linux call each one emulates.
struct Entry {
  const char* name;
  unsigned number;
};
constexpr Entry kEntries[] = {
    {"gettimeofday", SYS_gettimeofday},
    {"time", SYS_time},
    {"getcpu", SYS_getcpu},
};

constexpr unsigned kArchOffset = offsetof(seccomp_data, arch);
constexpr unsigned kNumberOffset = offsetof(seccomp_data, nr);

}  // namespace

bool FilterVsyscalls() {
  // Under PTRACE_SYSEMU the image's own `syscall`s never reach seccomp,
  // and the tracer's injected calls are none of these three: only the
  // vsyscall emulation and a call made untraced meet the filter. A 32-bit
  // call numbers Linux's calls differently, and none of the image's may
  // reach Linux: one that meets the filter kills the image.
  static const sock_filter kProgram[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArchOffset),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNumberOffset),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEntries[0].number, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEntries[1].number, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEntries[2].number, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
  };
  static const sock_fprog kFilter = {sizeof(kProgram) / sizeof(kProgram[0]),
                                     const_cast<sock_filter*>(kProgram)};
  // Without privileges, seccomp requires no_new_privs; the image gains no
  // privileges through execve either way.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &kFilter) == 0;
}

std::string VsyscallName(uint64_t address) {
  if (address < kPage || address - kPage >= kPageSize) return "";
  uint64_t entry = (address - kPage) / kEntrySize;
  if (entry >= sizeof(kEntries) / sizeof(kEntries[0])) return "vsyscall page";
  return std::string("vsyscall ") + kEntries[entry].name;
}

}  // namespace yhost
