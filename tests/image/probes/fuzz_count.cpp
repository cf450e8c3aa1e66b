// A fault planted behind a count of messages: more than 20 messages on
// the init port fail a check. Below that the probe exits with the count.
// An address-space capability goes to gSelfVmasCap, for the heap that
// check's line is made in.
#include <stdint.h>

#include "tobrin/debug.h"
#include "varnel/status/error.h"
#include "ycall.h"
#include "yglobal.h"

namespace {

constexpr uint64_t kMostMessages = 20;
constexpr uint64_t kSelfVmasType = 0x40000001;  // InitSelfVmas

}  // namespace

extern "C" [[gnu::noinline]] void CountMessages(uint64_t count) {
  if (count > kMostMessages) check(vrnl::CAP_WRONG_TYPE);
}

extern "C" uint64_t main(uint64_t init_port) {
  uint64_t count = 0;
  for (;;) {
    uint8_t bytes[16];
    uint64_t num_bytes = sizeof(bytes);
    uint64_t caps[16];
    uint64_t num_caps = 16;
    if (YPortPoll(init_port, &num_bytes, bytes, &num_caps, caps) != 0) break;
    uint64_t type = 0;
    for (int i = 7; i >= 0; --i) type = type << 8 | bytes[i];
    if (num_bytes == 8 && num_caps == 1 && type == kSelfVmasType)
      gSelfVmasCap = caps[0];
    ++count;
  }
  CountMessages(count);
  return count;
}
