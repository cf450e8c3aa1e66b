#include "tracer/run_setup.h"

#include <sched.h>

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

}  // namespace yhost
