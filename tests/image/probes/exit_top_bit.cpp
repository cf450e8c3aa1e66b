// A status with the top bit set must reach the kernel whole, unsigned.
#include <stdint.h>

extern "C" uint64_t main(uint64_t) { return 0x8000000000000001; }
