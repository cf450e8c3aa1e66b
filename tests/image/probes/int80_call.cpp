// Makes its first kernel call through `int 0x80` instead of `syscall`.
#include "ycall.h"

extern "C" uint64_t main(uint64_t) {
  YDebugReq request{"through int 0x80"};
  uint64_t result;
  asm volatile(
      ".globl int80_here\n"
      "int80_here: int $0x80"
      : "=a"(result)
      : "D"(kYennorDebug), "S"(&request)
      : "rcx", "r11", "memory");
  YProcessExit(0);
  return 0;
}
