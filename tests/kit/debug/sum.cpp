// A local that an optimised build keeps in no stack slot, and an
// unoptimised one in its frame, where gdb can show it.
#include <stdint.h>

extern "C" uint64_t main(uint64_t init_port) {
  uint64_t total = 0;
  for (uint64_t i = 0; i <= init_port; i++) {
    total += i;
  }
  return total;
}
