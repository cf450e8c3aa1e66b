/* native-calls N: makes N getppid system calls and exits, for strace's cost
   per traced call. The raw syscall keeps glibc from answering from a cache. */
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 0;
  for (long i = 0; i < n; ++i) syscall(SYS_getppid);
  return 0;
}
