#include "tracer/run_setup.h"

#include <sched.h>

#include "notify/notify_target.h"

namespace yhost {

void PinToCurrentCpu() {
  int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof(set), &set);
}

uint64_t CallSite(const ElfImage& elf) {
  constexpr uint64_t kPageSize = 4096;
  return elf.entry() & ~(kPageSize - 1);
}

Result<std::unique_ptr<PtraceTarget>> StartTarget(const ImageFile& image,
                                                  uint64_t call_site,
                                                  Backend backend) {
  if (backend == Backend::kNotify)
    return std::unique_ptr<PtraceTarget>(
        YHOST_TRY(NotifyTarget::Start(image, call_site)));
  return PtraceTarget::Start(image, call_site);
}

}  // namespace yhost
