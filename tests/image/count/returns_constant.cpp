// main is two instructions: the status into rax, and the return.
#include <stdint.h>

extern "C" uint64_t main(uint64_t) { return 7; }
