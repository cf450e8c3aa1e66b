// Exit, debug output, unknown calls and unreadable records.
#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(record.text, text);
  }
  EXPECT_EQ(h.kernel().lines(),
            std::vector<std::string>(std::begin(texts), std::end(texts)));
}

TEST(DebugTest, TextWithoutAReadableNulIsRefused) {
  KernelHarness h;
  const std::string too_long(65536, 'y');
  const uint64_t addr = h.Alloc(too_long.size() + 1);
  h.memory().Poke(addr, too_long.c_str(), too_long.size() + 1);
  EXPECT_EQ(h.Call(kYennorDebug, {addr}).result, vrnl::INVALID_ARGUMENT);
  EXPECT_EQ(h.Call(kYennorDebug, {kBadAddr}).result, vrnl::INVALID_ARGUMENT);
  EXPECT_TRUE(h.kernel().lines().empty());
}

TEST(DebugTest, KeptTextIsBounded) {
  KernelHarness h;
  const std::string text(65535, 'z');
  const uint64_t addr = h.Alloc(text.size() + 1);
  h.memory().Poke(addr, text.c_str(), text.size() + 1);
  // 1024 such lines leave 1024 bytes of the 64 MiB.
  for (int i = 0; i < 1024; ++i) {
    ASSERT_EQ(h.Call(kYennorDebug, {addr}).result, vrnl::OK) << i;
  }
  const uint64_t last = addr + text.size() - 1024;
  EXPECT_EQ(h.Call(kYennorDebug, {last - 1}).result, vrnl::EXHAUSTED);
  EXPECT_EQ(h.Call(kYennorDebug, {last}).result, vrnl::OK);
  EXPECT_EQ(h.Call(kYennorDebug, {addr + text.size() - 1}).result,
            vrnl::EXHAUSTED);
  EXPECT_EQ(h.kernel().lines().size(), 1025u);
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
