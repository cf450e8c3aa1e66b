/* sysemu-calls: makes getppid calls until it is killed, with no C library.
   Under PTRACE_SYSEMU the tracer answers every call a child makes, its
   start-up's too: a C library's start takes the made-up answers to its
   first calls for memory and faults, and a loop over it times signal
   stops. This child's only calls are the ones being timed. */
#define SYS_GETPPID 110

__attribute__((noreturn)) void _start(void) {
  for (;;) {
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"((long)SYS_GETPPID)
                     : "rcx", "r11", "memory");
  }
}
