// Makes Linux write calls to standard error, over and over: write's 64-bit
// number, or LINUX_CALL (write's x32 number, say). Under the stand-in each
// is an unimplemented kernel call (rdi is 2); an image that ran untraced
// would print its marker.
#include <stdint.h>

#ifndef LINUX_CALL
#define LINUX_CALL 1
#endif

extern "C" uint64_t main(uint64_t) {
  static const char kMarker[] = "untraced\n";
  for (;;) {
    uint64_t result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(LINUX_CALL), "D"(2), "S"(kMarker), "d"(sizeof(kMarker) - 1)
                 : "rcx", "r11", "memory");
  }
}
