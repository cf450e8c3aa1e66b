// Reading the init port: whoever starts the process queues one message per
// capability it grants, each an 8-byte type and one capability.
#pragma once

#include <stdint.h>

#include "ytypes.h"

// Message types, grouped by high byte: 0x40 the process itself, 0x41 the
// init endpoint, 0x42 boot-time memory objects.
const uint64_t kInitSelfProc = 0x40000000;
const uint64_t kInitSelfVmas = 0x40000001;
const uint64_t kInitEndpoint = 0x41000000;
const uint64_t kInitBootVessirVmmo = 0x42000000;
const uint64_t kInitBootQuellmereVmmo = 0x42000001;
const uint64_t kInitBootPciVmmo = 0x42000002;
const uint64_t kInitBootFramebufferVmmo = 0x42000003;

// Drains the port into the capability slots of yglobal.h until it is found
// empty; returns OK then, or the error of the first message that could not
// be read (the messages behind it stay on the port).
y_err_t ParseInitPort(uint64_t init_port_cap);
