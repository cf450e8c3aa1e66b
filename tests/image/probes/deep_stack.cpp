// Fills a large local array before its first call and checks it after:
// exits 0 when the stack window kept every page of it, 1 otherwise.
#include "ycall.h"

extern "C" uint64_t main(uint64_t) {
  // Pages deep into the stack window, touched before the window exists.
  volatile uint64_t deep[5000];
  for (uint64_t i = 0; i < 5000; ++i) deep[i] = i * 0x9e3779b97f4a7c15;
  static_cast<void>(YDebug("filled"));
  for (uint64_t i = 0; i < 5000; ++i)
    if (deep[i] != i * 0x9e3779b97f4a7c15) return 1;
  return 0;
}
