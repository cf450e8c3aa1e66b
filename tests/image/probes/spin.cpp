// Never makes a kernel call: only the time limit ends it.
#include <stdint.h>

extern "C" uint64_t main(uint64_t) {
  for (;;) asm volatile("");
}
