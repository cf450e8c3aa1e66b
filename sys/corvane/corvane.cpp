#include <stdint.h>

// The start-up routine calls main by its plain symbol name.
extern "C" uint64_t main(uint64_t init_port) {
  (void)init_port;
  return 0;
}
