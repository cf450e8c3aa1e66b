// Call numbers outside the kernel's table, and the numbers of the table
// that the stand-in does not model, each with a readable record (and one
// with an unreadable record); then a debug line, to show the image went on.
#include "ycall.h"

static uint64_t gRecord[8];

static const uint64_t kNumbers[] = {
    // Not in the table.
    0x0, 0x3, 0x14, 0x54, 0xFFFF, 0x10001, 0xDEAD, 0xFFFFFFFFFFFFFFFF,
    // In the table, not modelled.
    kYennorProcessSpawn, kYennorThreadCreate, kYennorThreadStart,
    kYennorThreadExit, kYennorThreadWait, kYennorAddressSpaceUnMap,
    kYennorMemoryObjectCreatePhysical, kYennorMemoryObjectCreateContiguous,
    kYennorMemoryObjectDuplicate, kYennorChannelCreate, kYennorChannelSend,
    kYennorChannelRecv, kYennorChannelSendRecv, kYennorIrqRegister,
    kYennorEndpointCreate, kYennorEndpointSend, kYennorEndpointRecv,
    kYennorReplyPortSend, kYennorReplyPortRecv, kYennorEndpointCall,
    kYennorMutexCreate, kYennorMutexLock, kYennorMutexRelease};

extern "C" uint64_t main(uint64_t) {
  for (uint64_t number : kNumbers) SysCall1(number, gRecord);
  SysCall1(kYennorThreadExit, reinterpret_cast<const void*>(0x10));
  static_cast<void>(YDebug("after"));
  return 0;
}
