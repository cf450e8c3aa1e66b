// Returns the init port as its status: what main received in rdi.
#include <stdint.h>

extern "C" uint64_t main(uint64_t init_port) { return init_port; }
