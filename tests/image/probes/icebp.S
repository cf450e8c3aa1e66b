// A main that raises a debug trap with `int1`: its SIGTRAP ends the image,
// counted or not, at the same place.

    .text
    .globl main
    .type main, @function
main:
    nop
    .byte 0xf1
    .globl trapped_here
trapped_here:
    ret
    .size main, . - main

    .section .note.GNU-stack, "", @progbits
