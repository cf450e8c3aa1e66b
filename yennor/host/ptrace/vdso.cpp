#include "ptrace/vdso.h"

#include <sys/syscall.h>

#include <cstring>
#include <optional>
#include <vector>

#include "ptrace/inject_call.h"
#include "ptrace/process_maps.h"

namespace yhost {
namespace {

bool IsVdso(const ProcessMapping& m) {
  return m.name.starts_with("[vdso]") || m.name.starts_with("[vvar");
}

}  // namespace

Status UnmapVdso(TracedChild& child, const user_regs_struct& regs) {
  for (const ProcessMapping& m : YHOST_TRY(ReadProcessMaps(child.pid()))) {
    if (!IsVdso(m)) continue;
    const int64_t result = YHOST_TRY(
        InjectSyscall(child, regs, SYS_munmap, {m.start, m.end - m.start}));
    if (IsLinuxError(result))
      return Fail(std::string("cannot unmap the vDSO: ") +
                  std::strerror(static_cast<int>(-result)));
  }
  return {};
}

}  // namespace yhost
