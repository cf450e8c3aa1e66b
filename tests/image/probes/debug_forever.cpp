// Writes one debug line after another for ever: a time limit then usually
// lands while a line's call is being serviced.
#include "ycall.h"

extern "C" uint64_t main(uint64_t) {
  for (;;) static_cast<void>(YDebug("line"));
}
