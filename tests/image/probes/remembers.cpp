// Tells what an earlier run left behind: bit 0 of the exit status when its
// global was already written, bit 1 when a word pages deep in the stack's
// top 64 KiB (the stack window) was. Then it writes both, so a later run
// on a reused image, or on one an earlier run changed, exits with them set.
#include <stdint.h>

volatile uint64_t gWritten;  // in .bss: zero in a fresh image

extern "C" uint64_t main(uint64_t) {
  // 8 KiB below main's frame: untouched by the start and by main itself.
  auto* deep =
      reinterpret_cast<volatile uint64_t*>(__builtin_frame_address(0)) - 1024;
  const uint64_t seen = (gWritten != 0 ? 1 : 0) | (*deep != 0 ? 2 : 0);
  gWritten = 1;
  *deep = 0x5eed;
  return seen;
}
