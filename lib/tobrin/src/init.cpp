#include "tobrin/init.h"

#include "tobrin/debug.h"
#include "tobrin/port_server.h"
#include "varnel/status/error.h"
#include "yglobal.h"

uint64_t gSelfProcCap = kYennorInvalidCapability;
uint64_t gSelfVmasCap = kYennorInvalidCapability;
uint64_t gInitEndpointCap = kYennorInvalidCapability;
uint64_t gBootVessirVmmoCap = kYennorInvalidCapability;
uint64_t gBootQuellmereVmmoCap = kYennorInvalidCapability;
uint64_t gBootPciVmmoCap = kYennorInvalidCapability;
uint64_t gBootFramebufferVmmoCap = kYennorInvalidCapability;

namespace {

// The slot a message type fills, or null for a type nobody expects.
uint64_t* SlotFor(uint64_t type) {
  switch (type) {
    case kInitSelfProc:
      return &gSelfProcCap;
    case kInitSelfVmas:
      return &gSelfVmasCap;
    case kInitEndpoint:
      return &gInitEndpointCap;
    case kInitBootVessirVmmo:
      return &gBootVessirVmmoCap;
    case kInitBootQuellmereVmmo:
      return &gBootQuellmereVmmoCap;
    case kInitBootPciVmmo:
      return &gBootPciVmmoCap;
    case kInitBootFramebufferVmmo:
      return &gBootFramebufferVmmoCap;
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
