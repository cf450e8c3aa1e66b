// main is the status into rax and the return, inside its frame.
#include <stdint.h>

extern "C" uint64_t main(uint64_t) { return 7; }
