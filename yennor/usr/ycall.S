// SysCall1, the one gate to the kernel: the call number in rdi, the
// record's address in rsi, the result in rax.
//
// The kernel promises only rax, rsp and rbp across `syscall`, so the gate
// keeps rbx and r12-r15 itself; what else it changes the C ABI lets it.

// The unwind rules go to .debug_frame only, for debuggers (gdb cannot find
// the caller through the pushes otherwise); the image stays without
// .eh_frame.
    .cfi_sections .debug_frame
    .text
    .globl SysCall1
    .type SysCall1, @function
SysCall1:
    .cfi_startproc
    push %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbx, 0
    push %r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r12, 0
    push %r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r13, 0
    push %r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r14, 0
    push %r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r15, 0
    syscall
    pop %r15
    .cfi_adjust_cfa_offset -8
    pop %r14
    .cfi_adjust_cfa_offset -8
    pop %r13
    .cfi_adjust_cfa_offset -8
    pop %r12
    .cfi_adjust_cfa_offset -8
    pop %rbx
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size SysCall1, . - SysCall1

    .section .note.GNU-stack, "", @progbits
