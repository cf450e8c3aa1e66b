// Calls one entry of Linux's vsyscall page, VSYSCALL_ENTRY (set by the
// build): gettimeofday, time or getcpu. Should the call return, the image
// exits with status 1.
#include <stdint.h>

#include "ycall.h"

extern "C" uint64_t main(uint64_t) {
  using Entry = uint64_t (*)(uint64_t*, uint64_t*);
  uint64_t out[2] = {};
  Entry entry = reinterpret_cast<Entry>(VSYSCALL_ENTRY);
  entry(&out[0], &out[1]);
  YProcessExit(1);
  return 1;
}
