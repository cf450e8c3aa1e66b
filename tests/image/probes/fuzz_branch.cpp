// A fault planted behind three bytes tested in turn on one line: a message
// of 8 bytes with 'Y', 'e' and 'n' at 1, 3 and 5 writes through a null
// pointer. No byte that matches shows a new line, only a new direction of
// the branch on it, so only a search guided by branches finds them one at
// a time.
#include <stdint.h>

#include "ycall.h"

namespace {

// Keeps the tests branches: the optimiser may not fold them into one.
volatile uint64_t gSteps;

}  // namespace

extern "C" [[gnu::noinline]] void PlantedBranchFault() {
  uint64_t* target;
  asm volatile("xor %k0, %k0" : "=r"(target));
  *target = 1;
}

extern "C" uint64_t main(uint64_t init_port) {
  for (;;) {
    uint8_t b[16] = {};
    uint64_t num_bytes = sizeof(b);
    uint64_t caps[4];
    uint64_t num_caps = 4;
    if (YPortPoll(init_port, &num_bytes, b, &num_caps, caps) != 0) return 0;
    // The tests must stay on one line.
    // clang-format off
    if (num_bytes == 8 && b[1] == 'Y') { gSteps = 1; if (b[3] == 'e') { gSteps = 2; if (b[5] == 'n') PlantedBranchFault(); } }
    // clang-format on
  }
}
