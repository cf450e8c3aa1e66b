// Handle numbering around pinned handles, against the rule it follows: the
// smallest handle from the given one on that is neither pinned nor issued.
#include "kernel/cap_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace yhost {
namespace {

uint64_t Reference(const std::set<uint64_t>& taken, uint64_t from) {
  while (taken.contains(from)) ++from;
  return from;
}

Capability Cap(ObjectId object) { return Capability{kYennorPerm_All, object}; }

// Runs of pins of every length, single pins, the first handle pinned, and
// the pins given out of order and twice.
const std::vector<uint64_t> kPins = {8,   3,   5,   1,   2,   7,   201, 150,
                                     100, 101, 102, 103, 104, 199, 198, 3};

std::vector<uint64_t> LongRun() {
  std::vector<uint64_t> pins = kPins;
  for (uint64_t h = 105; h < 198; ++h) pins.push_back(h);
  return pins;
}

TEST(CapTable, NextFreeSkipsEveryRunOfPins) {
  const std::vector<uint64_t> pins = LongRun();
  CapTable table;
  table.Reserve(pins);
  const std::set<uint64_t> taken(pins.begin(), pins.end());
  for (uint64_t from = 1; from < 260; ++from)
    EXPECT_EQ(table.NextFree(from), Reference(taken, from)) << from;
}

TEST(CapTable, IssuesHandlesInOrderAroundPins) {
  const std::vector<uint64_t> pins = LongRun();
  CapTable table;
  table.Reserve(pins);
  std::set<uint64_t> taken(pins.begin(), pins.end());
  for (ObjectId i = 0; i < 120; ++i) {
    const uint64_t expected = Reference(taken, table.next());
    const uint64_t handle = table.NextFree(table.next());
    ASSERT_EQ(handle, expected) << "capability " << i;
    table.Insert(handle, Cap(i));
    taken.insert(handle);
    ASSERT_NE(table.Find(handle), nullptr);
    EXPECT_EQ(table.Find(handle)->object, i);
  }
  // 4, 6, 9 to 99, 200, then 202 on: the 120th is 227.
  EXPECT_EQ(table.next(), 228u);
}

TEST(CapTable, PinnedHandlesAreInsertedWithoutMovingTheSequence) {
  CapTable table;
  table.Reserve(kPins);
  table.Insert(table.NextFree(table.next()), Cap(0));
  EXPECT_EQ(table.next(), 5u) << "handle 4 was the first free one";
  table.Insert(100, Cap(1));
  table.Insert(2, Cap(2));
  EXPECT_EQ(table.next(), 5u);
  EXPECT_EQ(table.NextFree(table.next()), 6u);
  ASSERT_NE(table.Find(100), nullptr);
  EXPECT_EQ(table.Find(100)->object, 1u);
  EXPECT_EQ(table.Find(2)->object, 2u);
  EXPECT_EQ(table.Find(3), nullptr) << "reserved but not inserted";
  table.Remove(100);
  EXPECT_EQ(table.Find(100), nullptr);
  EXPECT_EQ(table.NextFree(100), 105u) << "a removed pin stays reserved";
}

TEST(CapTable, PinsAtTheLimitLeaveNothingToIssue) {
  const uint64_t limit = CapTable::kHandleLimit;
  CapTable table;
  table.Reserve(std::vector<uint64_t>{limit - 2, limit - 1, limit + 5});
  EXPECT_EQ(table.NextFree(limit - 3), limit - 3);
  EXPECT_EQ(table.NextFree(limit - 2), 0u);
  EXPECT_EQ(table.NextFree(limit - 1), 0u);
  EXPECT_EQ(table.NextFree(limit), 0u);
}

}  // namespace
}  // namespace yhost
