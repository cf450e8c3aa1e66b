// A main that far-returns into the 32-bit user code segment and makes a
// `syscall` there, with ebp set: a 32-bit Linux call, which the kernel does
// not offer. The 32-bit code has a stack of its own below 4 GiB, as Linux
// reads a word from it for such a call.

    .text
    .globl main
    .type main, @function
main:
    lea stack_top(%rip), %rsp
    pushq $0x23
    lea compat32(%rip), %rax
    pushq %rax
    lretq
    .size main, . - main

    .code32
    .type compat32, @function
compat32:
    mov $20, %eax
    mov $0x5eed, %ebp
    .globl compat_syscall_here
compat_syscall_here:
    syscall
    ud2
    .size compat32, . - compat32
    .code64

    .bss
    .balign 16
    .space 256
stack_top:

    .section .note.GNU-stack, "", @progbits
