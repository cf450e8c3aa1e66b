// Reading the init port: whoever starts the process queues one message per
// capability it grants, each an 8-byte type and one capability.
#pragma once

#include <stdint.h>

#include "yglobal.h"
#include "ytypes.h"

// The message types of yglobal.h's table: kInitSelfProc, kInitSelfVmas,
// kInitEndpoint, kInitBootVessirVmmo, kInitBootQuellmereVmmo,
// kInitBootPciVmmo, kInitBootFramebufferVmmo.
#define Y_INIT_CONSTANT(constant, type, slot, kind) \
  const uint64_t constant = type;
YENNOR_INIT_TYPES(Y_INIT_CONSTANT)
#undef Y_INIT_CONSTANT

// Drains the port into the capability slots of yglobal.h until it is found
// empty; returns OK then, or the error of the first message that could not
// be read (the messages behind it stay on the port).
y_err_t ParseInitPort(uint64_t init_port_cap);
