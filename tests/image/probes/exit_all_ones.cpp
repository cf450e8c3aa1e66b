// The largest status there is: all 64 bits set.
#include <stdint.h>

extern "C" uint64_t main(uint64_t) { return 0xFFFFFFFFFFFFFFFF; }
