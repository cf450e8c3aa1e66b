// A main that hits a breakpoint: its SIGTRAP ends the image, counted or not.

    .text
    .globl main
    .type main, @function
main:
    int3
    ret
    .size main, . - main

    .section .note.GNU-stack, "", @progbits
