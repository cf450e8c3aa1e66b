// main's return value is the exit status.
#include <stdint.h>

extern "C" uint64_t main(uint64_t) { return 48879; }
