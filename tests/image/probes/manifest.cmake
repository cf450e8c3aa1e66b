# Every probe image, one line each:
#   yennor_probe(NAME [SOURCE file] [LINK libs...] [LINK_OPTIONS opts...]
#                [DEFINES defs...])
# builds the image probe_NAME from probes/NAME.cpp (or NAME.S), or from
# SOURCE, linked with the gate only unless LINK names more. Every image test
# sees every probe, as the macro IMAGE_PROBE_<NAME in upper case>.

# Start-up, exit and the registers.
yennor_probe(call_flags)
yennor_probe(echo_init_port)
yennor_probe(entry_registers)
yennor_probe(exit_all_ones)
yennor_probe(exit_status)
yennor_probe(exit_then_write)
yennor_probe(exit_top_bit)
yennor_probe(register_mask)
yennor_probe(remembers)

# Debug output and memory.
yennor_probe(atomic_write)
yennor_probe(big_memory)
yennor_probe(deep_stack)
yennor_probe(debug_forever)
yennor_probe(debug_lines)
yennor_probe(debug_no_nul)
yennor_probe(high_bytes)
yennor_probe(map_forever)
yennor_probe(map_memory)
yennor_probe(heap LINK libc tobrin varnel yennor_usr)

# Images that misbehave or never end.
yennor_probe(announce_then_poll)
yennor_probe(announce_then_spin)
yennor_probe(exec_stack LINK_OPTIONS -Wl,-z,execstack)
yennor_probe(compat_syscall)
yennor_probe(int80_call)
yennor_probe(linux_write)
# Its own `syscall` at the stand-in's call site, the page's first bytes.
yennor_probe(call_site_syscall LINK_OPTIONS -Wl,-z,separate-code
  -Wl,--symbol-ordering-file=${CMAKE_CURRENT_SOURCE_DIR}/probes/call_site_syscall.order)
yennor_probe(linux_write_x32 SOURCE linux_write.cpp
             DEFINES LINUX_CALL=0x40000001)
yennor_probe(null_write)
yennor_probe(recv_forever)
yennor_probe(spin)
yennor_probe(unknown_call)
yennor_probe(unmapped_record)
yennor_probe(untraced_write)
# One per entry of the vsyscall page.
yennor_probe(vsyscall_gettimeofday SOURCE vsyscall.cpp
             DEFINES VSYSCALL_ENTRY=0xffffffffff600000)
yennor_probe(vsyscall_time SOURCE vsyscall.cpp
             DEFINES VSYSCALL_ENTRY=0xffffffffff600400)
yennor_probe(vsyscall_getcpu SOURCE vsyscall.cpp
             DEFINES VSYSCALL_ENTRY=0xffffffffff600800)

# Instruction counting: main of known length, and the image's own traps.
yennor_probe(breakpoint)
yennor_probe(icebp)
yennor_probe(known_steps)
yennor_probe(returns_constant)
yennor_probe(trap_flag)

# Faults planted for yennor-fuzz to find.
yennor_probe(fuzz_bytes)
yennor_probe(fuzz_branch)
yennor_probe(fuzz_injected LINK tobrin varnel libc yennor_usr)
yennor_probe(fuzz_count LINK tobrin varnel libc yennor_usr)

# Coverage: straight-line runs of lines ended by a fault and a time-out.
yennor_probe(block_fault)
yennor_probe(block_loop)
