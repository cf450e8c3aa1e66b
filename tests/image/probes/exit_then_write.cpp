// Ends itself through the exit call; nothing after it may run.
#include "ycall.h"

extern "C" uint64_t main(uint64_t) {
  YProcessExit(7);
  static_cast<void>(YDebug("after the exit call"));
  for (;;) {
  }
}
