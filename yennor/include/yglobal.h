// Process-wide capability slots, filled from the init port at start-up.
// All read 0 (kYennorInvalidCapability) until their init message arrives.
#pragma once

#include <stdint.h>

extern uint64_t gSelfProcCap;
extern uint64_t gSelfVmasCap;
extern uint64_t gInitEndpointCap;
extern uint64_t gBootVessirVmmoCap;
extern uint64_t gBootQuellmereVmmoCap;
extern uint64_t gBootPciVmmoCap;
extern uint64_t gBootFramebufferVmmoCap;
