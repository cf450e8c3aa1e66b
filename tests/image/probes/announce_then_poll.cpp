// Says it is running, then polls its init port for ever: an endless loop
// that keeps making kernel calls, ended only from outside. The record and
// buffers live in static storage, outside the stack the stand-in shares, so
// a kill can land while the stand-in is still reading them.
#include "ycall.h"

namespace {

YPortPollReq gPoll;
uint64_t gType, gNumBytes, gNumCaps;
y_cap_t gCap;

}  // namespace

extern "C" uint64_t main(uint64_t init_port) {
  static_cast<void>(YDebug("polling"));
  gPoll = {init_port, &gNumBytes, &gType, &gNumCaps, &gCap};
  for (;;) {
    gNumBytes = sizeof(gType);
    gNumCaps = 1;
    SysCall1(kYennorPortPoll, &gPoll);
  }
}
