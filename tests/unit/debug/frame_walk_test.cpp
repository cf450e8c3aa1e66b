// The frame-pointer walk over a fake stack: well-formed chains, each frame
// state a stop can be in, and stacks that cannot be trusted.
#include "debug/frame_walk.h"

#include <gtest/gtest.h>

#include <map>

namespace yhost {
namespace {

constexpr uint64_t kCodeStart = 0x201000, kCodeEnd = 0x202000;
constexpr uint64_t kRip = 0x201100;

// A stack of 8-byte words by address; anything else cannot be read.
struct FakeStack {
  std::map<uint64_t, uint64_t> words;

  ReadWord Reader() const {
    return [this](uint64_t addr, uint64_t* word) {
      auto it = words.find(addr);
      if (it == words.end()) return false;
      *word = it->second;
      return true;
    };
  }

  std::vector<uint64_t> Walk(WalkStart start, uint64_t return_slot) const {
    return WalkFrames(start, return_slot, Reader(), InCode);
  }

  static bool InCode(uint64_t addr) {
    return addr >= kCodeStart && addr < kCodeEnd;
  }

  // Code at `ret` - 8 ending in `call rel32` to `callee`.
  void CallBefore(uint64_t ret, uint64_t callee) {
    const auto rel = static_cast<uint32_t>(callee - ret);
    words[ret - 8] = uint64_t{0xe8} << 24 | uint64_t{rel} << 32;
  }
};

// Three frames at 0x7000, 0x7040 and 0x7080, the outermost with a null
// saved rbp, as _start leaves it.
FakeStack ThreeFrames() {
  return {{{0x7000, 0x7040},
           {0x7008, 0x201200},
           {0x7040, 0x7080},
           {0x7048, 0x201300},
           {0x7080, 0},
           {0x7088, 0x201400}}};
}

TEST(FrameWalk, BuiltFramesGiveEveryReturnAddress) {
  EXPECT_EQ(ThreeFrames().Walk({kRip, 0x6ff0, 0x7000}, 0),
            (std::vector<uint64_t>{kRip, 0x201200, 0x201300, 0x201400}));
}

// Before the frame is built, and in a function that never builds one, the
// return address is in a slot of its own and rbp is still the caller's.
TEST(FrameWalk, AReturnSlotComesBeforeTheCallersFrame) {
  FakeStack stack = ThreeFrames();
  stack.words[0x6fe0] = 0x201150;
  EXPECT_EQ(
      stack.Walk({kRip, 0x6fd8, 0x7000}, 0x6fe0),
      (std::vector<uint64_t>{kRip, 0x201150, 0x201200, 0x201300, 0x201400}));
}

// The gate pushes the five registers it keeps before its `syscall`; the
// pushed values are no return address, even one pointing into the code
// just past a call to another function.
TEST(FrameWalk, AFramelessFunctionsReturnSlotIsTheWordPastItsCall) {
  constexpr uint64_t kGate = 0x201800, kRsp = 0x6fb0;
  FakeStack stack = ThreeFrames();
  stack.CallBefore(0x201150, kGate);
  stack.CallBefore(0x201600, 0x201a00);
  const uint64_t pushed[] = {0, 0x201600, 0x7fff, 0x201234, 1};
  for (uint64_t i = 0; i < 5; ++i) stack.words[kRsp + 8 * i] = pushed[i];
  stack.words[kRsp + 40] = 0x201150;
  EXPECT_EQ(FramelessReturnSlot(kRsp, kGate, stack.Reader(), FakeStack::InCode),
            kRsp + 40);
  // At the gate's first instruction the slot is rsp itself.
  EXPECT_EQ(
      FramelessReturnSlot(kRsp + 40, kGate, stack.Reader(), FakeStack::InCode),
      kRsp + 40);
  // Called through a pointer: no call names it, so rsp is the best guess.
  EXPECT_EQ(
      FramelessReturnSlot(kRsp, 0x201900, stack.Reader(), FakeStack::InCode),
      kRsp);
  EXPECT_EQ(
      stack.Walk(
          {kRip, kRsp, 0x7000},
          FramelessReturnSlot(kRsp, kGate, stack.Reader(), FakeStack::InCode)),
      (std::vector<uint64_t>{kRip, 0x201150, 0x201200, 0x201300, 0x201400}));
}

struct CorruptCase {
  const char* what;
  FakeStack stack;
  uint64_t rbp;
  std::vector<uint64_t> expected;
};

TEST(FrameWalk, ACorruptStackEndsTheWalkWithoutHarm) {
  const CorruptCase cases[] = {
      {"rbp unreadable", {}, 0x9000, {kRip}},
      {"rbp misaligned", ThreeFrames(), 0x7004, {kRip}},
      {"rbp below rsp", ThreeFrames(), 0x6000, {kRip}},
      {"a frame that points at itself",
       {{{0x7000, 0x7000}, {0x7008, 0x201200}}},
       0x7000,
       {kRip, 0x201200}},
      {"a frame that points down the stack",
       {{{0x7000, 0x7040},
         {0x7008, 0x201200},
         {0x7040, 0x7000},
         {0x7048, 0x201300}}},
       0x7000,
       {kRip, 0x201200, 0x201300}},
      {"a return address outside the code",
       {{{0x7000, 0x7040},
         {0x7008, 0x201200},
         {0x7040, 0x7080},
         {0x7048, 0x41414141}}},
       0x7000,
       {kRip, 0x201200}},
      {"a saved rbp past the readable stack",
       {{{0x7000, 0x7ffff000}, {0x7008, 0x201200}}},
       0x7000,
       {kRip, 0x201200}},
  };
  for (const CorruptCase& c : cases)
    EXPECT_EQ(c.stack.Walk({kRip, 0x6ff0, c.rbp}, 0), c.expected) << c.what;
}

TEST(FrameWalk, AnEndlessChainStopsAtTheDepthLimit) {
  FakeStack stack;
  for (uint64_t i = 0; i < 1000; ++i) {
    stack.words[0x10000 + 16 * i] = 0x10000 + 16 * (i + 1);
    stack.words[0x10008 + 16 * i] = 0x201200;
  }
  EXPECT_EQ(stack.Walk({kRip, 0x10000, 0x10000}, 0).size(), kMaxFrames);
}

TEST(FrameWalk, AnUnreadableReturnSlotAtRspGivesTheStopAlone) {
  EXPECT_EQ(FakeStack{}.Walk({kRip, 0x6fe0, 0x7000}, 0x6fe0),
            (std::vector<uint64_t>{kRip}));
}

struct StateCase {
  uint8_t prologue[4];
  uint8_t at_ip;
  uint64_t offset;
  FrameState expected;
};

TEST(FrameWalk, TheFrameStateFollowsThePrologue) {
  const StateCase cases[] = {
      {{0x55, 0x48, 0x89, 0xe5}, 0x55, 0, FrameState::kFrameless},
      {{0x55, 0x48, 0x89, 0xe5}, 0x48, 1, FrameState::kAtRspPlus8},
      {{0x55, 0x48, 0x89, 0xe5}, 0xb8, 4, FrameState::kBuilt},
      {{0x55, 0x48, 0x89, 0xe5}, 0x0f, 9, FrameState::kBuilt},
      // At the `ret`, after `pop %rbp`.
      {{0x55, 0x48, 0x89, 0xe5}, 0xc3, 9, FrameState::kFrameless},
      // A gate without a frame: mov $n,%rdi … syscall … ret.
      {{0x48, 0xc7, 0xc0, 0x01}, 0x0f, 7, FrameState::kFrameless},
      {{0x55, 0x48, 0x89, 0xe6}, 0x0f, 7, FrameState::kFrameless},
  };
  for (const StateCase& c : cases)
    EXPECT_EQ(FrameStateAt(c.prologue, c.at_ip, c.offset), c.expected)
        << "offset " << c.offset;
}

}  // namespace
}  // namespace yhost
