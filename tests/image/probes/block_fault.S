// Straight-line runs of lines for coverage: a branch over three lines into
// the middle of a run, then a write through null part way down the run
// that starts at the branch's target.

    .text
    .globl main
    .type main, @function
main:
    test %rdi, %rdi           // the init port, never 0
    jnz 1f
    mov $1, %eax              // skipped
    mov $2, %eax              // skipped
    mov $3, %eax              // skipped
1:  mov $4, %eax              // the branch's target
    mov $5, %eax
    xor %edx, %edx
    mov $6, %ecx
    mov %ecx, (%rdx)          // SIGSEGV
    mov $7, %eax              // never runs
    mov $8, %eax              // never runs
    ret
    .size main, . - main

    .section .note.GNU-stack, "", @progbits
