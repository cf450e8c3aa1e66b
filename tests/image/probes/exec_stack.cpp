// Linked with an executable stack: makes its kernel calls from a copy of
// `syscall; ret` on its own stack, and exits with status 5 from there.
#include "ycall.h"

namespace {

// Calls the stub below the red zone, where `call` leaves main's locals be;
// the kernel keeps only rbp and rsp across a call.
uint64_t CallThrough(const volatile uint8_t* stub, uint64_t number,
                     const void* record) {
  uint64_t result;
  asm volatile(
      "mov %[stub], %%rax\n"
      "sub $128, %%rsp\n"
      "call *%%rax\n"
      "add $128, %%rsp"
      : "=&a"(result), "+D"(number), "+S"(record)
      : [stub] "m"(stub)
      : "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14",
        "r15", "memory");
  return result;
}

}  // namespace

extern "C" uint64_t main(uint64_t) {
  volatile uint8_t stub[3] = {0x0f, 0x05, 0xc3};  // syscall; ret
  YDebugReq debug{"from the stack"};
  CallThrough(stub, kYennorDebug, &debug);
  YProcessExitReq exit{5};
  CallThrough(stub, kYennorProcessExit, &exit);
  return 1;
}
