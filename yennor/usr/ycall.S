// SysCall1, the one gate to the kernel: the call number in rdi, the
// record's address in rsi, the result in rax.
//
// The kernel promises only rax, rsp and rbp across `syscall`, so the gate
// keeps rbx and r12-r15 itself; what else it changes the C ABI lets it.

    .text
    .globl SysCall1
    .type SysCall1, @function
SysCall1:
    push %rbx
    push %r12
    push %r13
    push %r14
    push %r15
    syscall
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbx
    ret
    .size SysCall1, . - SysCall1

    .section .note.GNU-stack, "", @progbits
