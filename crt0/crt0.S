// Process entry: the kernel starts the initial thread here with the init
// port capability in rdi, which is left untouched for main.
#include "ytypes.h"

    .text
    .globl _start
    .type _start, @function
_start:
    call main                 // main(init_port); status comes back in rax
    call _exit                // never returns; its return address is unused
_exit:
    mov $kYennorProcessExit, %rdi  // the exit call
    push %rax                 // the stack top is now YProcessExitReq{code}
    mov %rsp, %rsi            // the record's address
    syscall                   // the kernel never returns from the exit call
    ud2                       // should it return, trap rather than run on
    .size _start, . - _start

    .section .note.GNU-stack, "", @progbits
