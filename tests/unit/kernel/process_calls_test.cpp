// Exit, debug output, unknown calls and unreadable records.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "address_sanitizer.h"
#include "kernel_harness.h"
#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost {
namespace {

TEST(ExitTest, EndsTheRunWithTheFullCode) {
  for (uint64_t code : {uint64_t{0}, uint64_t{48879}, ~uint64_t{0}}) {
    KernelHarness h;
    const CallRecord record = h.Call(kYennorProcessExit, {code});
    EXPECT_EQ(record.ending, CallRecord::Ending::kExit);
    EXPECT_EQ(record.result, code);
  }
}

TEST(ExitTest, AnUnreadableRecordIsRefused) {
  KernelHarness h;
  const CallRecord record =
      h.kernel().Handle(kYennorProcessExit, kBadAddr, h.memory());
  EXPECT_EQ(record.ending, CallRecord::Ending::kNone);
  EXPECT_EQ(record.result, vrnl::INVALID_ARGUMENT);
  EXPECT_FALSE(record.fields_read);
}

TEST(DebugTest, LinesAreKeptUnchanged) {
  const std::string texts[] = {"Unexpected init type 7, continuing.", "",
                               "tab\there \x01\xff", std::string(65535, 'x')};
  KernelHarness h;
  for (const std::string& text : texts) {
    const uint64_t addr = h.Alloc(text.size() + 1);
    h.memory().Poke(addr, text.c_str(), text.size() + 1);
    const CallRecord record = h.Call(kYennorDebug, {addr});
    EXPECT_EQ(record.result, vrnl::OK);
    EXPECT_EQ(record.line, text);
  }
}

TEST(DebugTest, TextWithoutAReadableNulIsRefused) {
  KernelHarness h;
  const std::string too_long(65536, 'y');
  const uint64_t addr = h.Alloc(too_long.size() + 1);
  h.memory().Poke(addr, too_long.c_str(), too_long.size() + 1);
  for (uint64_t text : {addr, kBadAddr}) {
    const CallRecord record = h.Call(kYennorDebug, {text});
    EXPECT_EQ(record.result, vrnl::INVALID_ARGUMENT);
    EXPECT_EQ(record.line, std::nullopt);
  }
}

// Bytes the heap has handed out, large blocks mapped on their own included.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Lines are kept until they cost 64 MiB of the stand-in's memory, each
// charged what it really takes: an empty line is a string of its own, and
// a long one its text's heap block besides. The heap's growth while the
// budget fills shows the charge covers the real cost and is not far above
// it.
TEST(DebugTest, KeptLinesAreChargedWhatTheyCost) {
  constexpr uint64_t kBudget = uint64_t{64} << 20;
  for (size_t size :
       {size_t{0}, size_t{15}, size_t{16}, size_t{100}, size_t{65535}}) {
    SCOPED_TRACE(size);
    KernelHarness h;
    const std::string text(size, 'z');
    const uint64_t addr = h.Alloc(text.size() + 1);
    h.memory().Poke(addr, text.c_str(), text.size() + 1);
    // One record for every call: the harness's memory is small. The lines
    // are kept as the tracer keeps them, taken from each call's record.
    const uint64_t record = h.Put(addr);
    std::vector<std::string> lines;
    auto debug = [&h, &lines, record] {
      CallRecord call = h.kernel().Handle(kYennorDebug, record, h.memory());
      if (call.line) lines.push_back(std::move(*call.line));
      return call.result;
    };
    const size_t heap_before = HeapInUse();
    // A line costs at least its string; more lines than that allows are
    // never kept, whatever the text.
    const uint64_t most = kBudget / (sizeof(std::string) + size) + 1;
    uint64_t kept = 0;
    while (kept < most && debug() == vrnl::OK) ++kept;
    ASSERT_LT(kept, most) << "the budget never ran out";
    EXPECT_EQ(debug(), vrnl::EXHAUSTED);
    EXPECT_EQ(lines.size(), kept);
    if (UnderAddressSanitizer()) continue;
    const size_t grown = HeapInUse() - heap_before;
    EXPECT_LE(grown, kBudget + (kBudget >> 6)) << kept << " lines";
    EXPECT_GE(grown, kBudget / 3) << kept << " lines";
  }
}

TEST(DispatchTest, CallsWithoutAModelAreUnimplemented) {
  for (uint64_t number :
       {kYennorThreadCreate, kYennorChannelSend, kYennorAddressSpaceUnMap,
        uint64_t{0}, uint64_t{0x1234}, ~uint64_t{0}}) {
    KernelHarness h;
    const CallRecord record = h.Call(number, {1, 2});
    EXPECT_EQ(record.result, vrnl::UNIMPLEMENTED) << number;
    EXPECT_FALSE(record.fields_read);
    EXPECT_EQ(record.ending, CallRecord::Ending::kNone);
  }
}

TEST(DispatchTest, TheRecordCarriesTheCallAsRead) {
  KernelHarness h;
  const uint64_t out = h.Put(0);
  const CallRecord record = h.Call(kYennorCapDuplicate, {1, 0xfd, out});
  EXPECT_EQ(record.number, kYennorCapDuplicate);
  EXPECT_NE(record.record_addr, 0u);
  EXPECT_TRUE(record.fields_read);
  EXPECT_EQ(record.fields[0], 1u);
  EXPECT_EQ(record.fields[1], 0xfdu);
  EXPECT_EQ(record.fields[2], out);
  EXPECT_EQ(record.result, vrnl::OK);
}

TEST(DispatchTest, ARecordRunningOffReadableMemoryIsRefused) {
  KernelHarness h;
  // The last 8 bytes of the fake's memory hold the start of a 40-byte record.
  const uint64_t tail = FakeUserSpace::kBase + (4 << 20) - 8;
  for (uint64_t number : {kYennorPortSend, kYennorPortPoll, kYennorDebug}) {
    const uint64_t addr = number == kYennorDebug ? kBadAddr : tail;
    const CallRecord record = h.kernel().Handle(number, addr, h.memory());
    EXPECT_EQ(record.result, vrnl::INVALID_ARGUMENT) << number;
    EXPECT_FALSE(record.fields_read);
  }
}

}  // namespace
}  // namespace yhost
