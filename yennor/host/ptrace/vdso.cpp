#include "ptrace/vdso.h"

#include <sys/syscall.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "ptrace/inject_call.h"

namespace yhost {
namespace {

bool IsVdso(const ProcessMapping& m) {
  return m.name.starts_with("[vdso]") || m.name.starts_with("[vvar");
}

// The vDSO's mappings as address ranges, those that touch merged: Linux
// lays the data pages right below the code, and each range is one call.
std::vector<std::pair<uint64_t, uint64_t>> VdsoRanges(
    const std::vector<ProcessMapping>& maps) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const ProcessMapping& m : maps) {
    if (!IsVdso(m)) continue;
    if (!ranges.empty() && ranges.back().second == m.start)
      ranges.back().second = m.end;
    else
      ranges.emplace_back(m.start, m.end);
  }
  return ranges;
}

}  // namespace

void UnmapVdso(StartCalls& calls, const std::vector<ProcessMapping>& maps) {
  for (const auto& [start, end] : VdsoRanges(maps)) {
    calls.Add(SYS_munmap, {start, end - start}, [](int64_t result) -> Status {
      if (!IsLinuxError(result)) return {};
      return Fail(std::string("cannot unmap the vDSO: ") +
                  std::strerror(static_cast<int>(-result)));
    });
  }
}

}  // namespace yhost
