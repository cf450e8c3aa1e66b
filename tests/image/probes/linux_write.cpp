// Makes Linux write calls to standard error, over and over. Under the
// stand-in each is an unimplemented kernel call (rdi is 2); an image that
// ran untraced would print its marker.
#include <stdint.h>

extern "C" uint64_t main(uint64_t) {
  static const char kMarker[] = "untraced\n";
  for (;;) {
    uint64_t result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(1), "D"(2), "S"(kMarker), "d"(sizeof(kMarker) - 1)
                 : "rcx", "r11", "memory");
  }
}
