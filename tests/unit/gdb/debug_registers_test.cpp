#include "gdb/debug_registers.h"

#include <gtest/gtest.h>

namespace yhost::gdb {
namespace {

// DR7's fields as the processor reads them: enable bit L<i> at 2i, RW at
// 16 + 4i (01 write, 11 read or write), LEN at 18 + 4i (00 one byte, 01
// two, 11 four, 10 eight).
TEST(DebugRegisters, ControlArmsEachSlotWithItsKindAndLength) {
  const struct {
    int slot;
    DataWatch watch;
    uint64_t control;
  } cases[] = {
      {0, {0x1000, 8, WatchKind::kWrite}, 0x0009'0001},
      {1, {0x1000, 2, WatchKind::kWrite}, 0x0050'0004},
      {2, {0x1000, 1, WatchKind::kAccess}, 0x0300'0010},
      {3, {0x1000, 4, WatchKind::kAccess}, 0xf000'0040},
  };
  WatchSlots all;
  uint64_t together = 0;
  for (const auto& c : cases) {
    WatchSlots one;
    one[c.slot] = c.watch;
    EXPECT_EQ(ControlFor(one), c.control) << "slot " << c.slot;
    all[c.slot] = c.watch;
    together |= c.control;
  }
  EXPECT_EQ(ControlFor(all), together);
  EXPECT_EQ(ControlFor(WatchSlots{}), 0u);
}

TEST(DebugRegisters, OnlyAlignedPowersOfTwoUpToEightAreWatchable) {
  const struct {
    uint64_t addr, length;
    bool watchable;
  } cases[] = {
      {0x1000, 1, true},   {0x1001, 1, true},  {0x1002, 2, true},
      {0x1001, 2, false},  {0x1004, 4, true},  {0x1002, 4, false},
      {0x1008, 8, true},   {0x1004, 8, false}, {0x1000, 3, false},
      {0x1000, 16, false}, {0x1000, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Watchable({c.addr, c.length, WatchKind::kWrite}), c.watchable)
        << std::hex << c.addr << "," << c.length;
}

// DR6's B0–B3 name the slots hit; the single-step bit (14) names none.
TEST(DebugRegisters, StatusNamesTheSlotHit) {
  EXPECT_EQ(HitSlot(0x0), -1);
  EXPECT_EQ(HitSlot(0x4000), -1);
  EXPECT_EQ(HitSlot(0x1), 0);
  EXPECT_EQ(HitSlot(0x4008), 3);
  EXPECT_EQ(HitSlot(0xffff0ff4), 2);
}

}  // namespace
}  // namespace yhost::gdb
