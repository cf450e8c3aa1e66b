// Maps a memory object into its own address space and uses it. The address
// space capability comes as the only init message; the status says which
// step failed, 0 when all worked.
#include "ycall.h"

extern "C" uint64_t main(uint64_t init_port) {
  uint64_t type = 0, num_bytes = sizeof(type), num_caps = 1;
  y_cap_t vmas = 0, vmmo = 0;
  if (YPortPoll(init_port, &num_bytes, &type, &num_caps, &vmas) != 0) return 1;
  if (YMemoryObjectCreate(2 * 4096, &vmmo) != 0) return 2;
  uint64_t vaddr = 0;
  if (YAddressSpaceMap(vmas, 0, vmmo, &vaddr) != 0 || vaddr == 0) return 3;
  volatile uint64_t* words = reinterpret_cast<volatile uint64_t*>(vaddr);
  // Two pages of 512 words each, written on both sides of the boundary.
  if (words[0] != 0 || words[511] != 0 || words[512] != 0 || words[1023] != 0)
    return 4;
  words[511] = 0x1234;
  words[512] = 0x5678;
  if (words[511] != 0x1234 || words[512] != 0x5678) return 5;
  return 0;
}
