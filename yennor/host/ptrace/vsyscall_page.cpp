#include "ptrace/vsyscall_page.h"

namespace yhost {
namespace {

constexpr uint64_t kPage = 0xffffffffff600000;
constexpr uint64_t kPageSize = 4096;
constexpr uint64_t kEntrySize = 0x400;

// The entries in page order, as a stop names them.
constexpr const char* kEntries[] = {"vsyscall gettimeofday", "vsyscall time",
                                    "vsyscall getcpu"};

}  // namespace

const char* VsyscallName(uint64_t address) {
  if (address < kPage || address - kPage >= kPageSize) return "";
  uint64_t entry = (address - kPage) / kEntrySize;
  if (entry >= sizeof(kEntries) / sizeof(kEntries[0])) return "vsyscall page";
  return kEntries[entry];
}

}  // namespace yhost
