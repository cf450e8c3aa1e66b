// Says it is running, then polls its init port for ever: an endless loop
// that keeps making kernel calls, ended only from outside.
#include "ycall.h"

extern "C" uint64_t main(uint64_t init_port) {
  YDebug("polling");
  for (;;) {
    uint64_t type = 0, num_bytes = sizeof(type), num_caps = 1;
    y_cap_t cap = 0;
    YPortPoll(init_port, &num_bytes, &type, &num_caps, &cap);
  }
}
