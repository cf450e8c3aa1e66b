#include "kernel/user_access.h"

#include <cstring>

namespace yhost {

bool ReadPair(UserSpace& user, uint64_t a, uint64_t b, uint64_t& value_a,
              uint64_t& value_b) {
  constexpr uint64_t kWindow = 64;
  const uint64_t low = a < b ? a : b;
  const uint64_t distance = a < b ? b - a : a - b;
  uint8_t window[kWindow];
  if (distance <= kWindow - sizeof(uint64_t) &&
      user.Read(low, window, distance + sizeof(uint64_t))) {
    std::memcpy(&value_a, window + (a - low), sizeof(value_a));
    std::memcpy(&value_b, window + (b - low), sizeof(value_b));
    return true;
  }
  return user.Read(a, &value_a, sizeof(value_a)) &&
         user.Read(b, &value_b, sizeof(value_b));
}

}  // namespace yhost
