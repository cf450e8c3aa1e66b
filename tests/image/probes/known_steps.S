// A main whose every instruction is known: one kernel call that no call of
// the table answers, then a five-byte `rep stosb`, then status 7.

    .text
    .globl main
    .type main, @function
main:
    mov $0x7777, %edi         // a number outside the call table
    xor %esi, %esi            // no record
    syscall                   // the first kernel call: UNIMPLEMENTED
    lea -64(%rsp), %rdi       // five bytes of the red zone
    mov $5, %ecx
    xor %eax, %eax
    rep stosb                 // one step per byte stored
    mov $7, %eax
    ret
    .size main, . - main

    .section .note.GNU-stack, "", @progbits
