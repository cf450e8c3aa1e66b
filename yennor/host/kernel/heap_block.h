// What the host's allocator takes for a block, for the bounds that charge
// the stand-in's own memory to what the image or the command line asks for.
#pragma once

#include <algorithm>
#include <cstdint>

namespace yhost {

// A heap block of `size` bytes as the allocator hands it out: an 8-byte
// header, 16-byte granules, 32 bytes at the least; nothing for no bytes.
constexpr uint64_t HeapBlock(uint64_t size) {
  if (size == 0) return 0;
  return std::max<uint64_t>(32, (size + 8 + 15) & ~uint64_t{15});
}

}  // namespace yhost
