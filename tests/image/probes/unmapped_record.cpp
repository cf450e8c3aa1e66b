// Hands the kernel records it cannot read: at an unmapped address, running
// off the end of the image's memory, and a readable poll record whose count
// pointer is unmapped. Each call must fail with INVALID_ARGUMENT and change
// nothing; the exit call among them must not end the image. A good poll
// then still finds the init message, and its type is the status.
#include "ycall.h"

// All of .bss, and nothing is mapped behind .bss.
alignas(4096) static char gLastPage[4096];

extern "C" uint64_t main(uint64_t init_port) {
  const void* unmapped = reinterpret_cast<const void*>(0x10);
  // A 40-byte poll record of which only the first 16 bytes are mapped.
  const void* straddling = gLastPage + sizeof(gLastPage) - 16;
  SysCall1(kYennorPortPoll, unmapped);
  SysCall1(kYennorPortPoll, straddling);
  SysCall1(kYennorDebug, unmapped);
  SysCall1(kYennorProcessExit, unmapped);
  uint64_t type = 0, num_bytes = sizeof(type), num_caps = 1;
  y_cap_t cap = 0;
  static_cast<void>(YPortPoll(init_port, reinterpret_cast<uint64_t*>(0x10),
                              &type, &num_caps, &cap));
  static_cast<void>(YPortPoll(init_port, &num_bytes, &type, &num_caps, &cap));
  static_cast<void>(YDebug("still running"));
  return type;
}
