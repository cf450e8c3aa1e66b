// Kernel objects and capabilities as the model stores them: small structs,
// since a run may hold a million of each.
#pragma once

#include <cstdint>

#include "kernel/scenario.h"
#include "ytypes.h"

namespace yhost {

// Index into the kernel's object vector.
using ObjectId = uint32_t;

inline constexpr ObjectId kNoObject = UINT32_MAX;

struct Object {
  uint64_t size = 0;  // memory object: its size in bytes
  uint32_t port = 0;  // port: index of its queue
  ObjectKind kind = ObjectKind::kEndpoint;
  bool mapped = false;  // memory object: the one mapping it may have exists
};
static_assert(sizeof(Object) == 16);

// A capability in the image's table or travelling in a queued message.
struct Capability {
  y_perm_t rights = kYennorPerm_None;
  ObjectId object = kNoObject;
  // Queued scenario grants only: 1 + the index of the pinned handle it is to
  // be delivered under; 0 for an ordinary capability.
  uint32_t pin = 0;
};
static_assert(sizeof(Capability) == 16);

}  // namespace yhost
