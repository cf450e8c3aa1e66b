#include "tobrin/init.h"

#include "tobrin/debug.h"
#include "tobrin/port_server.h"
#include "varnel/status/error.h"
#include "yglobal.h"

#define Y_DEFINE_SLOT(constant, type, slot, kind) \
  uint64_t slot = kYennorInvalidCapability;
YENNOR_INIT_TYPES(Y_DEFINE_SLOT)
#undef Y_DEFINE_SLOT

namespace {

// The slot a message type fills, or null for a type nobody expects.
uint64_t* SlotFor(uint64_t type) {
  switch (type) {
#define Y_SLOT_CASE(constant, type, slot, kind) \
  case constant:                                \
    return &slot;
    YENNOR_INIT_TYPES(Y_SLOT_CASE)
#undef Y_SLOT_CASE
    default:
      return nullptr;
  }
}

}  // namespace

y_err_t ParseInitPort(uint64_t init_port_cap) {
  PortServer port = PortServer::AdoptCap(init_port_cap);
  while (true) {
    uint64_t init_sig;
    uint64_t init_cap;
    vrnl::ErrorCode ret = port.PollForIntCap(&init_sig, &init_cap);
    if (ret == vrnl::EMPTY) {
      return vrnl::OK;
    }
    RET_ERR(ret);
    if (uint64_t* slot = SlotFor(init_sig)) {
      *slot = init_cap;
    } else {
      // The capability is neither stored nor released.
      dbgln("Unexpected init type {}, continuing.", init_sig);
    }
  }
}
