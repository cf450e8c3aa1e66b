// Process-wide capability slots, filled from the init port at start-up.
// All read 0 (kYennorInvalidCapability) until their init message arrives.
#pragma once

#include <stdint.h>

// The init message types, one row each in table order:
// X(constant, type, slot, kind). A message of `type` carries the capability
// kept in `slot`, a capability to an object of `kind` (YENNOR_OBJECT_KINDS).
// Types are grouped by high byte: 0x40 the process itself, 0x41 the init
// endpoint, 0x42 boot-time memory objects.
#define YENNOR_INIT_TYPES(X)                                                 \
  X(kInitSelfProc, 0x40000000, gSelfProcCap, Process)                        \
  X(kInitSelfVmas, 0x40000001, gSelfVmasCap, AddressSpace)                   \
  X(kInitEndpoint, 0x41000000, gInitEndpointCap, Endpoint)                   \
  X(kInitBootVessirVmmo, 0x42000000, gBootVessirVmmoCap, MemoryObject)       \
  X(kInitBootQuellmereVmmo, 0x42000001, gBootQuellmereVmmoCap, MemoryObject) \
  X(kInitBootPciVmmo, 0x42000002, gBootPciVmmoCap, MemoryObject)             \
  X(kInitBootFramebufferVmmo, 0x42000003, gBootFramebufferVmmoCap, MemoryObject)

#define Y_DECLARE_SLOT(constant, type, slot, kind) extern uint64_t slot;
YENNOR_INIT_TYPES(Y_DECLARE_SLOT)
#undef Y_DECLARE_SLOT
