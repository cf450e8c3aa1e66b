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
// lays the data pages right below the code, and each call made for the
// image costs a run two stops.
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

Status UnmapVdso(StartCalls& calls, const std::vector<ProcessMapping>& maps) {
  for (const auto& [start, end] : VdsoRanges(maps)) {
    const int64_t result =
        YHOST_TRY(calls.Run(SYS_munmap, {start, end - start}));
    if (IsLinuxError(result))
      return Fail(std::string("cannot unmap the vDSO: ") +
                  std::strerror(static_cast<int>(-result)));
  }
  return {};
}

}  // namespace yhost
