// The real program under the stand-in kernel: one table of init-port
// scenarios, each checked for exit status, debug lines, all seven slots,
// and where it matters the kernel calls and the messages left unread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "image_runner.h"
#include "ytypes.h"

namespace yhost {
namespace {

constexpr uint64_t kSelfProc = 0x40000000;
constexpr uint64_t kSelfVmas = 0x40000001;
constexpr uint64_t kEndpoint = 0x41000000;
constexpr uint64_t kVessir = 0x42000000;
constexpr uint64_t kQuellmere = 0x42000001;
constexpr uint64_t kPci = 0x42000002;
constexpr uint64_t kFramebuffer = 0x42000003;

constexpr uint64_t kPoll = kYennorPortPoll;
constexpr uint64_t kExit = kYennorProcessExit;
constexpr uint64_t kCreate = kYennorMemoryObjectCreate;
constexpr uint64_t kMap = kYennorAddressSpaceMap;
constexpr uint64_t kDebug = kYennorDebug;

const std::map<uint64_t, std::string> kSlotOfType = {
    {kSelfProc, "gSelfProcCap"},
    {kSelfVmas, "gSelfVmasCap"},
    {kEndpoint, "gInitEndpointCap"},
    {kVessir, "gBootVessirVmmoCap"},
    {kQuellmere, "gBootQuellmereVmmoCap"},
    {kPci, "gBootPciVmmoCap"},
    {kFramebuffer, "gBootFramebufferVmmoCap"},
};

using Slots = std::map<std::string, uint64_t>;

// `value` as an init type, padded with zeros to `count` bytes.
std::vector<uint8_t> Bytes(uint64_t value, size_t count = 8) {
  std::vector<uint8_t> bytes = InitTypeBytes(value);
  bytes.resize(count);
  return bytes;
}

// A well-formed init message whose capability the image receives as
// `handle`.
InitMessage Msg(uint64_t type, uint64_t handle) {
  return {Bytes(type), {{KindForInitType(type), handle}}};
}

InitMessage Late(uint64_t type, uint64_t handle) {
  InitMessage message = Msg(type, handle);
  message.late = true;
  return message;
}

InitMessage Raw(std::vector<uint8_t> bytes, int caps) {
  return {std::move(bytes),
          std::vector<CapGrant>(caps, CapGrant{ObjectKind::kEndpoint})};
}

// Every slot 0 but the ones given.
Slots SlotsWith(const Slots& filled) {
  Slots slots;
  for (const auto& [type, name] : kSlotOfType) slots[name] = 0;
  for (const auto& [name, value] : filled) slots.at(name) = value;
  return slots;
}

std::vector<uint64_t> KnownTypes() {
  std::vector<uint64_t> types;
  for (const auto& [type, name] : kSlotOfType) types.push_back(type);
  return types;
}

// The seven known types in the order given, type i of the table pinned to
// handle 100 + i.
std::vector<InitMessage> Known(const std::vector<uint64_t>& types) {
  std::vector<InitMessage> messages;
  for (uint64_t type : types) {
    messages.push_back(Msg(type, 100 + std::distance(kSlotOfType.begin(),
                                                     kSlotOfType.find(type))));
  }
  return messages;
}

std::vector<InitMessage> KnownShuffled(unsigned seed) {
  std::vector<uint64_t> types = KnownTypes();
  std::mt19937 random(seed);
  std::shuffle(types.begin(), types.end(), random);
  return Known(types);
}

std::vector<InitMessage> KnownReversed() {
  std::vector<uint64_t> types = KnownTypes();
  std::reverse(types.begin(), types.end());
  return Known(types);
}

Slots AllSlotsPinned() {
  Slots slots;
  uint64_t handle = 100;
  for (const auto& [type, name] : kSlotOfType) slots[name] = handle++;
  return slots;
}

std::vector<InitMessage> Repeat(const InitMessage& message, int count) {
  return std::vector<InitMessage>(count, message);
}

std::vector<InitMessage> Join(std::vector<std::vector<InitMessage>> parts) {
  std::vector<InitMessage> all;
  for (auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

struct Case {
  const char* name;
  std::vector<InitMessage> messages;
  uint64_t status;
  std::vector<std::string> lines;
  Slots slots;
  uint64_t unread;
  // Checked when not empty: the numbers of every kernel call made.
  std::vector<uint64_t> calls = {};
};

const std::string kLine7 = "Unexpected init type 7, continuing.";

std::vector<Case> Cases() {
  return {
      {"known types in table order",
       Known(KnownTypes()),
       0,
       {},
       AllSlotsPinned(),
       0,
       {kPoll, kPoll, kPoll, kPoll, kPoll, kPoll, kPoll, kPoll, kExit}},
      {"known types shuffled", KnownShuffled(1), 0, {}, AllSlotsPinned(), 0},
      {"known types shuffled again",
       KnownShuffled(2),
       0,
       {},
       AllSlotsPinned(),
       0},
      {"known types reversed", KnownReversed(), 0, {}, AllSlotsPinned(), 0},
      {"empty port", {}, 0, {}, SlotsWith({}), 0, {kPoll, kExit}},
      {"framebuffer alone",
       {Msg(kFramebuffer, 42)},
       0,
       {},
       SlotsWith({{"gBootFramebufferVmmoCap", 42}}),
       0,
       {kPoll, kPoll, kExit}},
      {"unexpected type after the address space",
       {Msg(kSelfVmas, 20), Msg(7, 21), Msg(kPci, 22)},
       0,
       {kLine7},
       SlotsWith({{"gSelfVmasCap", 20}, {"gBootPciVmmoCap", 22}}),
       0,
       {kPoll, kPoll, kCreate, kMap, kDebug, kPoll, kPoll, kExit}},
      {"large unexpected type in decimal",
       {Msg(kSelfVmas, 20), Msg(0xFFFFFFFFFFFFFFFF, 21)},
       0,
       {"Unexpected init type 18446744073709551615, continuing."},
       SlotsWith({{"gSelfVmasCap", 20}}),
       0},
      {"a later duplicate wins",
       {Msg(kSelfProc, 3), Msg(kSelfProc, 9)},
       0,
       {},
       SlotsWith({{"gSelfProcCap", 9}}),
       0},
      {"four-byte message stops the reading",
       {Msg(kSelfProc, 3), Raw(Bytes(kPci, 4), 1), Msg(kEndpoint, 5)},
       8,
       {},
       SlotsWith({{"gSelfProcCap", 3}}),
       1},
      {"message without a capability stops the reading",
       {Raw(Bytes(kPci), 0), Msg(kEndpoint, 5), Msg(kSelfProc, 6)},
       8,
       {},
       SlotsWith({}),
       2},
      {"oversized message: the kernel's error is the status",
       {Msg(kSelfProc, 3), Raw(Bytes(kPci, 9), 1), Msg(kEndpoint, 5)},
       7,
       {},
       SlotsWith({{"gSelfProcCap", 3}}),
       2},
      {"unexpected type before the address space",
       {Msg(kSelfProc, 3), Msg(7, 4), Msg(kSelfVmas, 5)},
       0x1000,
       {},
       SlotsWith({{"gSelfProcCap", 3}}),
       1,
       {kPoll, kPoll, kCreate, kMap, kExit}},
      {"a run of unexpected types exhausts the heap",
       Join({{Msg(kSelfVmas, 20)}, Repeat(Raw(Bytes(7), 1), 500)}), 0xBEEF,
       std::vector<std::string>(496, kLine7), SlotsWith({{"gSelfVmasCap", 20}}),
       3},
      {"a late message is never read",
       {Msg(kSelfProc, 3), Late(kEndpoint, 4)},
       0,
       {},
       SlotsWith({{"gSelfProcCap", 3}}),
       1,
       {kPoll, kPoll, kExit}},
  };
}

Slots SlotsOf(const RunResult& result) {
  Slots slots;
  for (const auto& [name, value] : result.symbols) slots[name] = value;
  return slots;
}

std::vector<uint64_t> CallNumbers(const RunResult& result) {
  std::vector<uint64_t> numbers;
  for (const CallSummary& call : result.calls) numbers.push_back(call.number);
  return numbers;
}

TEST(Corvane, DrainsItsInitPort) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunResult result = testing::RunImageAt(IMAGE_CORVANE, Scenario{c.messages});
    ASSERT_EQ(result.outcome.kind, RunOutcome::Kind::kExited)
        << Describe(result.outcome);
    EXPECT_EQ(result.outcome.status, c.status);
    EXPECT_EQ(result.lines, c.lines);
    EXPECT_EQ(SlotsOf(result), c.slots);
    EXPECT_EQ(result.unread_messages, c.unread);
    if (!c.calls.empty()) {
      EXPECT_EQ(CallNumbers(result), c.calls);
    }
  }
}

// The 497th line's request is the one that does not fit: the exhaustion
// exit comes after its poll, before any debug call for it.
TEST(Corvane, HeapExhaustionEndsTheRunBeforeTheLineIsWritten) {
  RunResult result = testing::RunImageAt(
      IMAGE_CORVANE,
      Scenario{Join({{Msg(kSelfVmas, 20)}, Repeat(Raw(Bytes(7), 1), 497)})});
  ASSERT_EQ(result.outcome.kind, RunOutcome::Kind::kExited);
  EXPECT_EQ(result.outcome.status, 0xBEEFu);
  EXPECT_EQ(result.lines.size(), 496u);
  EXPECT_EQ(result.unread_messages, 0u);
  std::vector<uint64_t> calls = CallNumbers(result);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], kPoll);
  EXPECT_EQ(calls.back(), kExit);
}

TEST(Corvane, DefaultInitSetFillsEverySlotSilently) {
  RunResult result = testing::RunImageAt(IMAGE_CORVANE);
  ASSERT_EQ(result.outcome.kind, RunOutcome::Kind::kExited);
  EXPECT_EQ(result.outcome.status, 0u);
  EXPECT_TRUE(result.lines.empty());
  for (const auto& [name, value] : SlotsOf(result)) {
    EXPECT_NE(value, 0u) << name;
  }
  EXPECT_EQ(SlotsOf(result).size(), 7u);
}

}  // namespace
}  // namespace yhost
