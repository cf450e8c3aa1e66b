#include "fuzz/watched.h"

#include <gtest/gtest.h>

namespace yhost::fuzz {
namespace {

// A direction at a line's address shares its slot (and breakpoint); the
// others follow the lines', each once.
TEST(Watched, DirectionsAtLinesShareTheirSlots) {
  CodePoints points;
  points.points = {{0x10, {0}}, {0x18, {1}}, {0x20, {2}}};
  const Watched watched = WatchedOf(points, {0x14, 0x18, 0x30});
  EXPECT_EQ(watched.slots,
            (std::vector<uint64_t>{0x10, 0x18, 0x20, 0x14, 0x30}));
  EXPECT_EQ(watched.direction_slots, (std::vector<size_t>{3, 1, 4}));
}

}  // namespace
}  // namespace yhost::fuzz
