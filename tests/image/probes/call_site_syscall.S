// A kernel call made from the first bytes of the entry's page, where the
// stand-in writes the `syscall` of the Linux calls it makes for the image:
// the link puts its section first, on a page of its own. The call is the
// exit call, status 5; were it let through to Linux, rax (60, Linux's
// exit) would end the image there.
#include "ytypes.h"

    .section .text.call_site_syscall, "ax"
    .globl call_site_syscall
    .type call_site_syscall, @function
call_site_syscall:
    syscall
    ud2
    .size call_site_syscall, . - call_site_syscall

    .text
    .globl main
    .type main, @function
main:
    push $5                        // the record: YProcessExitReq{code}
    mov %rsp, %rsi
    mov $kYennorProcessExit, %edi
    mov $60, %eax
    call call_site_syscall
    .size main, . - main

    .section .note.GNU-stack, "", @progbits
