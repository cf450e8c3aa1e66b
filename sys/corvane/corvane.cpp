// corvane: drains the init port into the process's capability slots.
#include <stdint.h>

#include "tobrin/init.h"

// The start-up routine calls main by its plain symbol name. The status is
// ParseInitPort's result, so the process that started this one learns when
// the port could not be read (0 on a clean drain).
extern "C" uint64_t main(uint64_t init_port) {
  return ParseInitPort(init_port);
}
