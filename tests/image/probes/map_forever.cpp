// Creates and maps one page after another for ever, so that most of its
// time is spent in the Linux calls the stand-in makes for it: a time limit
// or an interrupt then usually lands while one of them is being made. The
// address-space capability comes as the only init message.
#include "ycall.h"

extern "C" uint64_t main(uint64_t init_port) {
  uint64_t type = 0, num_bytes = sizeof(type), num_caps = 1;
  y_cap_t vmas = 0;
  if (YPortPoll(init_port, &num_bytes, &type, &num_caps, &vmas) != 0) return 1;
  for (;;) {
    y_cap_t vmmo = 0;
    uint64_t vaddr = 0;
    if (YMemoryObjectCreate(4096, &vmmo) != 0) return 2;
    if (YAddressSpaceMap(vmas, 0, vmmo, &vaddr) != 0) return 3;
  }
}
