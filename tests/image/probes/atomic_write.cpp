// A poll whose byte buffer is read-only must fail without touching the
// counts, and leave the message queued for the next poll. The status
// names the first thing that went wrong, 0 when nothing did.
#include "ycall.h"

static const uint64_t kReadOnly = 0;

extern "C" uint64_t main(uint64_t init_port) {
  uint64_t num_bytes = 8, num_caps = 1;
  y_cap_t cap = 0;
  void* read_only = const_cast<uint64_t*>(&kReadOnly);
  if (YPortPoll(init_port, &num_bytes, read_only, &num_caps, &cap) != 1)
    return 1;
  if (num_bytes != 8 || num_caps != 1 || cap != 0) return 2;
  uint64_t type = 0;
  if (YPortPoll(init_port, &num_bytes, &type, &num_caps, &cap) != 0) return 3;
  if (type != 0x41000000 || cap == 0) return 4;
  return 0;
}
