// One Linux write to standard error, then a fault that tells what the write
// returned: SIGILL when it failed with ENOSYS, as every call of an image
// left without its tracer must, SIGSEGV when it ran.
#include <stdint.h>

extern "C" uint64_t main(uint64_t) {
  static const char kMarker[] = "untraced\n";
  constexpr int64_t kNoSuchCall = -38;  // -ENOSYS
  int64_t result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(1), "D"(2), "S"(kMarker), "d"(sizeof(kMarker) - 1)
               : "rcx", "r11", "memory");
  if (result == kNoSuchCall) __builtin_trap();
  uint64_t* target;
  // Hides the null from the optimiser, which would otherwise trap instead.
  asm volatile("xor %k0, %k0" : "=r"(target));
  *target = 1;
  return 0;
}
