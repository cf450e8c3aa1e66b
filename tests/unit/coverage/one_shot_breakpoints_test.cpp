// One-shot breakpoints over a fake of the image's code.
#include "coverage/one_shot_breakpoints.h"

#include <gtest/gtest.h>

#include <cstring>

namespace yhost {
namespace {

constexpr uint64_t kBase = 0x401000;

// 16 KiB of code at kBase, counting the calls that reach it.
class FakeCode : public CodeMemory {
 public:
  FakeCode() {
    for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = uint8_t(i * 7 + 1);
  }
  bool Read(uint64_t addr, uint8_t* out, uint64_t size) override {
    ++reads;
    if (!Holds(addr, size)) return false;
    std::memcpy(out, bytes + (addr - kBase), size);
    return true;
  }
  bool Write(uint64_t addr, const uint8_t* data, uint64_t size) override {
    ++writes;
    if (!Holds(addr, size)) return false;
    std::memcpy(bytes + (addr - kBase), data, size);
    return true;
  }
  bool Holds(uint64_t addr, uint64_t size) const {
    return addr >= kBase && addr + size <= kBase + sizeof(bytes);
  }
  uint8_t at(uint64_t addr) const { return bytes[addr - kBase]; }

  uint8_t bytes[16384];
  int reads = 0, writes = 0;
};

TEST(OneShotBreakpoints, TrapsOnceAtEachAddressThenRunsTheImagesCode) {
  FakeCode code;
  const FakeCode before = code;
  // Two spans: three close addresses, and one far beyond them.
  const std::vector<uint64_t> addrs = {kBase + 1, kBase + 5, kBase + 40,
                                       kBase + 12000};
  OneShotBreakpoints breakpoints(addrs);
  ASSERT_TRUE(breakpoints.Plant(code));
  EXPECT_EQ(code.reads, 2);
  EXPECT_EQ(code.writes, 2);
  for (uint64_t addr : addrs) EXPECT_EQ(code.at(addr), 0xcc);
  EXPECT_EQ(code.at(kBase + 2), before.at(kBase + 2));

  EXPECT_TRUE(breakpoints.Hit(code, kBase + 5));
  EXPECT_EQ(code.at(kBase + 5), before.at(kBase + 5));
  // Taken out: a second trap there is not one of these, nor is one
  // between them.
  EXPECT_FALSE(breakpoints.Hit(code, kBase + 5));
  EXPECT_FALSE(breakpoints.Hit(code, kBase + 6));
  EXPECT_EQ(breakpoints.hits(), (std::vector<bool>{false, true, false, false}));

  // One taken out because what it watches has run puts back its byte and
  // is no hit.
  breakpoints.TakeOut(code, 2);
  EXPECT_EQ(code.at(kBase + 40), before.at(kBase + 40));
  EXPECT_FALSE(breakpoints.Hit(code, kBase + 40));
  EXPECT_EQ(breakpoints.hits(), (std::vector<bool>{false, true, false, false}));

  breakpoints.Unplant(code);
  EXPECT_EQ(std::memcmp(code.bytes, before.bytes, sizeof(code.bytes)), 0);
}

TEST(OneShotBreakpoints, LeavesTheImagesOwnTrapToIt) {
  FakeCode code;
  code.bytes[8] = 0xcc;
  OneShotBreakpoints breakpoints({kBase + 8});
  ASSERT_TRUE(breakpoints.Plant(code));
  EXPECT_FALSE(breakpoints.Hit(code, kBase + 8));
  EXPECT_EQ(code.at(kBase + 8), 0xcc);
  breakpoints.Unplant(code);
  EXPECT_EQ(code.at(kBase + 8), 0xcc);
}

TEST(OneShotBreakpoints, SaysWhereCodeCannotBeReached) {
  FakeCode code;
  OneShotBreakpoints breakpoints({kBase + 4, kBase + 0x100000});
  Status planted = breakpoints.Plant(code);
  ASSERT_FALSE(planted);
  EXPECT_NE(planted.error().find("0x501000"), std::string::npos)
      << planted.error();
}

}  // namespace
}  // namespace yhost
