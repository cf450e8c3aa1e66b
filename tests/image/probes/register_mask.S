// Makes one kernel call straight through `syscall` and one through the
// gate, each with known values in the registers the C ABI asks a function
// to keep, and returns which of them changed: the raw call's mask in bits
// 0-6, the gate's in bits 8-14, a bit each for rbx, rbp, rsp, r12-r15.
#include "ytypes.h"

    .macro SET_KNOWN
    movabs $0x1111111111111111, %rbx
    movabs $0x2222222222222222, %rbp
    movabs $0x3333333333333333, %r12
    movabs $0x4444444444444444, %r13
    movabs $0x5555555555555555, %r14
    movabs $0x6666666666666666, %r15
    mov $kYennorDebug, %edi
    mov %rsp, %rsi            // the record on the stack top
    .endm

    // Sets `bit` in eax unless `reg` holds `value`; rcx is scratch.
    .macro CHANGED reg, value, bit
    movabs $\value, %rcx
    cmp %rcx, \reg
    je 1f
    or $\bit, %eax
1:
    .endm

    .macro MASK_CHANGED
    xor %eax, %eax
    CHANGED %rbx, 0x1111111111111111, 0x1
    CHANGED %rbp, 0x2222222222222222, 0x2
    cmp gSavedRsp(%rip), %rsp
    je 1f
    or $0x4, %eax
1:
    CHANGED %r12, 0x3333333333333333, 0x8
    CHANGED %r13, 0x4444444444444444, 0x10
    CHANGED %r14, 0x5555555555555555, 0x20
    CHANGED %r15, 0x6666666666666666, 0x40
    .endm

    .text
    .globl main
    .type main, @function
main:
    push %rbx                 // the registers main must keep for _start
    push %rbp
    push %r12
    push %r13
    push %r14
    push %r15
    lea kText(%rip), %rax
    push %rax                 // the stack top is now YDebugReq{message}
    mov %rsp, gSavedRsp(%rip)
    SET_KNOWN
    syscall
    MASK_CHANGED
    mov %eax, gRawMask(%rip)
    mov gSavedRsp(%rip), %rsp // a changed rsp must not end the probe
    SET_KNOWN
    call SysCall1
    MASK_CHANGED
    shl $8, %eax
    or gRawMask(%rip), %eax
    mov gSavedRsp(%rip), %rsp
    pop %rcx                  // the record
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbp
    pop %rbx
    ret
    .size main, . - main

    .section .rodata
kText:
    .asciz "register mask"

    .bss
    .p2align 3
gSavedRsp:
    .quad 0
gRawMask:
    .long 0

    .section .note.GNU-stack, "", @progbits
