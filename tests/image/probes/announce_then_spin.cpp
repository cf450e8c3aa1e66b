// Says it is running, then spins until something from outside ends it.
#include "ycall.h"

extern "C" uint64_t main(uint64_t) {
  static_cast<void>(YDebug("spinning"));
  for (;;) asm volatile("");
}
