// Makes 64 kernel calls, each with every status flag and the direction flag
// set just before it, and returns what the flags were just after them: in
// bits 0-11 those set after at least one call, in bits 16-27 those clear
// after at least one. _start needs no register kept, so the ones the calls
// may change are not saved.

    .text
    .globl main
    .type main, @function
main:
    push %rbp
    mov $64, %ebp             // calls left: the kernel keeps rbp
    movq $0, gSetOnce(%rip)
    movq $-1, gSetAlways(%rip)
1:
    mov $3, %edi              // a number outside the table: UNIMPLEMENTED
    xor %esi, %esi            // set up before the flags, as xor sets them
    pushf
    orq $0xcd5, (%rsp)        // CF PF AF ZF SF OF, and DF
    popf
    syscall
    pushf
    pop %rax
    or %rax, gSetOnce(%rip)
    and %rax, gSetAlways(%rip)
    dec %ebp
    jnz 1b
    cld                       // DF clear for _start, as the C ABI asks
    mov gSetAlways(%rip), %rax
    not %rax
    and $0xfff, %eax
    shl $16, %rax
    mov gSetOnce(%rip), %rcx
    and $0xfff, %ecx
    or %rcx, %rax
    pop %rbp
    ret
    .size main, . - main

    .bss
    .p2align 3
gSetOnce:
    .quad 0
gSetAlways:
    .quad 0

    .section .note.GNU-stack, "", @progbits
