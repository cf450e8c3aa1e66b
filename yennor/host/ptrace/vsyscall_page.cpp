#include "ptrace/vsyscall_page.h"

namespace yhost {
namespace {

constexpr uint64_t kPage = 0xffffffffff600000;
constexpr uint64_t kPageSize = 4096;
constexpr uint64_t kEntrySize = 0x400;

// The entries in page order.
constexpr const char* kEntries[] = {"gettimeofday", "time", "getcpu"};

}  // namespace

std::string VsyscallName(uint64_t address) {
  if (address < kPage || address - kPage >= kPageSize) return "";
  uint64_t entry = (address - kPage) / kEntrySize;
  if (entry >= sizeof(kEntries) / sizeof(kEntries[0])) return "vsyscall page";
  return std::string("vsyscall ") + kEntries[entry];
}

}  // namespace yhost
