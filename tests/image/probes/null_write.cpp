// Writes through a null pointer in a function of its own, so the fault's
// symbol is known.
#include <stdint.h>

extern "C" [[gnu::noinline]] void WriteThroughNull() {
  uint64_t* target;
  // Hides the null from the optimiser, which would otherwise trap instead.
  asm volatile("xor %k0, %k0" : "=r"(target));
  *target = 1;
}

extern "C" uint64_t main(uint64_t) {
  WriteThroughNull();
  return 0;
}
