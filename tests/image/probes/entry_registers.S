// Returns a mask of the registers that are not zero at main's entry, as
// _start left them from the process's first instruction: bit 0 rax, then
// rbx, rcx, rdx, rsi, rbp, r8-r15 (bit 13). rdi, the init port, and rsp
// always hold something.

    // Sets `bit` in rdi when `reg` is not zero.
    .macro NONZERO reg, bit
    test \reg, \reg
    jz 1f
    or $\bit, %rdi
1:
    .endm

    .text
    .globl main
    .type main, @function
main:
    xor %edi, %edi
    NONZERO %rax, 0x1
    NONZERO %rbx, 0x2
    NONZERO %rcx, 0x4
    NONZERO %rdx, 0x8
    NONZERO %rsi, 0x10
    NONZERO %rbp, 0x20
    NONZERO %r8, 0x40
    NONZERO %r9, 0x80
    NONZERO %r10, 0x100
    NONZERO %r11, 0x200
    NONZERO %r12, 0x400
    NONZERO %r13, 0x800
    NONZERO %r14, 0x1000
    NONZERO %r15, 0x2000
    mov %rdi, %rax
    ret
    .size main, . - main

    .section .note.GNU-stack, "", @progbits
