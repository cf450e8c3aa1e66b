// A loop whose body is one straight-line run of lines, with no kernel
// call: only the time limit ends it, somewhere inside the run.

    .text
    .globl main
    .type main, @function
main:
    xor %eax, %eax
1:  add $1, %eax              // the body starts at the branch's target
    add $2, %eax
    add $3, %eax
    add $4, %eax
    add $5, %eax
    add $6, %eax
    add $7, %eax
    add $8, %eax
    jmp 1b
    .size main, . - main

    .section .note.GNU-stack, "", @progbits
