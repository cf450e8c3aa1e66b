#include "ycall.h"

y_err_t SysCall1(uint64_t number, const void* first) {
  y_err_t result;
  // syscall overwrites rcx (return rip) and r11 (rflags); the kernel reads
  // and writes user memory through `first`, so memory is clobbered too.
  asm volatile("syscall"
               : "=a"(result)
               : "D"(number), "S"(first)
               : "rcx", "r11", "memory");
  return result;
}
