// A main that sets the trap flag itself: the trap after the instruction
// that follows the popf ends the image with SIGTRAP, counted or not, at
// the same place (trapped_here).

    .text
    .globl main
    .type main, @function
main:
    pushfq
    orq $0x100, (%rsp)
    popfq
    nop
    .globl trapped_here
trapped_here:
    nop
    ret
    .size main, . - main

    .section .note.GNU-stack, "", @progbits
