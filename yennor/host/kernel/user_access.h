// Small helpers for reaching the image's memory from the call handlers.
#pragma once

#include <cstdint>

#include "kernel/user_space.h"

namespace yhost {

// The image address a record's pointer field holds.
inline uint64_t Addr(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

// Reads the 64-bit values at `a` and `b`. Two locals of the caller usually
// sit next to each other, so a close pair costs one read instead of two.
bool ReadPair(UserSpace& user, uint64_t a, uint64_t b, uint64_t& value_a,
              uint64_t& value_b);

}  // namespace yhost
