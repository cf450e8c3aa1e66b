#include "tracer/vdso.h"

#include <sys/syscall.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "tracer/inject_call.h"

namespace yhost {
namespace {

bool IsVdsoName(const char* name) {
  return std::strncmp(name, "[vdso]", 6) == 0 ||
         std::strncmp(name, "[vvar", 5) == 0;
}

// The child's vDSO mappings, from /proc/PID/maps; false when unreadable.
bool FindVdso(pid_t pid, std::vector<std::pair<uint64_t, uint64_t>>* ranges) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/maps", static_cast<int>(pid));
  FILE* maps = std::fopen(path, "re");
  if (!maps) return false;
  char line[512];
  while (std::fgets(line, sizeof(line), maps)) {
    uint64_t low, high;
    int name_at = 0;
    if (std::sscanf(line, "%" SCNx64 "-%" SCNx64 " %*s %*s %*s %*s %n", &low,
                    &high, &name_at) == 2 &&
        name_at > 0 && IsVdsoName(line + name_at))
      ranges->push_back({low, high});
  }
  std::fclose(maps);
  return true;
}

}  // namespace

std::string UnmapVdso(TracedChild& child, const user_regs_struct& regs) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  if (!FindVdso(child.pid(), &ranges))
    return "cannot read the image's mappings";
  for (const auto& [low, high] : ranges) {
    InjectedCall call =
        InjectSyscall(child, regs, SYS_munmap, {low, high - low});
    if (!call.failure.empty()) return call.failure;
    if (IsLinuxError(call.result))
      return std::string("cannot unmap the vDSO: ") +
             std::strerror(static_cast<int>(-call.result));
  }
  return "";
}

}  // namespace yhost
