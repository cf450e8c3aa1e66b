// A fault planted behind a byte sequence: a message whose first bytes are
// "Yen!" writes through a null pointer. Each byte is its own test on a line
// of its own, so a search guided by lines finds them one at a time.
#include <stdint.h>

#include "ycall.h"

namespace {

// Keeps the four tests apart: the optimiser may not merge them into one
// compare of a word.
volatile uint64_t gSteps;

}  // namespace

extern "C" [[gnu::noinline]] void PlantedByteFault() {
  uint64_t* target;
  asm volatile("xor %k0, %k0" : "=r"(target));
  *target = 1;
}

extern "C" uint64_t main(uint64_t init_port) {
  for (;;) {
    uint8_t bytes[16] = {};
    uint64_t num_bytes = sizeof(bytes);
    uint64_t caps[4];
    uint64_t num_caps = 4;
    if (YPortPoll(init_port, &num_bytes, bytes, &num_caps, caps) != 0) return 0;
    if (num_bytes < 4) continue;
    if (bytes[0] != 'Y') continue;
    gSteps = gSteps + 1;
    if (bytes[1] != 'e') continue;
    gSteps = gSteps + 1;
    if (bytes[2] != 'n') continue;
    gSteps = gSteps + 1;
    if (bytes[3] != '!') continue;
    PlantedByteFault();
  }
}
