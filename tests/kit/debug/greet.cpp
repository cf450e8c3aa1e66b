// Runtime code an unoptimised build emits calls and tables for that an
// optimised one inlines away: the string builder's vtable, whose pure
// virtual slots name the C++ ABI's handler for a pure virtual call.
#include <stdint.h>

#include "tobrin/debug.h"
#include "tobrin/init.h"

extern "C" uint64_t main(uint64_t init_port) {
  RET_ERR(ParseInitPort(init_port));
  dbgln("greet: {}", init_port);
  return 0;
}
