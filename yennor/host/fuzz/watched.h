// The addresses a search watches, each a slot of the workers' shared
// coverage: the lines' code points first, then the branch directions'
// addresses that are no line's. A direction whose address is a line's
// shares that line's slot and breakpoint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "coverage/code_points.h"

namespace yhost::fuzz {

struct Watched {
  std::vector<uint64_t> slots;          // each slot's address
  std::vector<size_t> direction_slots;  // the slot of each direction
};

// `directions` ascending, each once.
Watched WatchedOf(const CodePoints& points,
                  const std::vector<uint64_t>& directions);

}  // namespace yhost::fuzz
