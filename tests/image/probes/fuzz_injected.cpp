// A fault planted behind an injected failure: the memory object this probe
// asks for once the port is drained is always granted by the stand-in, so
// only a failure injected into that call reaches the crash.
#include <stdint.h>

#include "tobrin/debug.h"
#include "ycall.h"

extern "C" [[gnu::noinline]] void RefuseToGoOn(y_err_t error) {
  crash("planted: the memory object was refused", error);
}

extern "C" uint64_t main(uint64_t init_port) {
  uint64_t word;
  uint64_t num_bytes = sizeof(word);
  uint64_t cap;
  uint64_t num_caps = 1;
  while (YPortPoll(init_port, &num_bytes, &word, &num_caps, &cap) == 0) {
    num_bytes = sizeof(word);
    num_caps = 1;
  }
  uint64_t vmmo;
  const y_err_t error = YMemoryObjectCreate(4096, &vmmo);
  if (error != 0) RefuseToGoOn(error);
  return 0;
}
