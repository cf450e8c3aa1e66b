// Waits on the init port; with no message queued nothing can ever answer.
#include "ycall.h"

extern "C" uint64_t main(uint64_t init_port) {
  uint64_t type = 0;
  uint64_t num_bytes = sizeof(type);
  uint64_t num_caps = 1;
  y_cap_t cap = 0;
  return YPortRecv(init_port, &num_bytes, &type, &num_caps, &cap);
}
