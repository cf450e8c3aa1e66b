#include "fuzz/fuzz_case.h"

#include <gtest/gtest.h>

#include "run/options.h"

namespace yhost::fuzz {
namespace {

FuzzCase Sample() {
  FuzzCase c;
  c.messages.push_back(
      {{InitTypeBytes(0x40000001), {{ObjectKind::kAddressSpace}}}, 1});
  c.messages.push_back(
      {{{1, 2, 3}, {{ObjectKind::kPort, 9}, {ObjectKind::kEndpoint}}, true},
       1});
  c.messages.push_back({{{}, {}}, 300});
  c.injections.push_back({0x30, 0x1000, 2, false});
  return c;
}

TEST(FuzzCase, ItsFileReadsBackAsTheSameCase) {
  const FuzzCase c = Sample();
  Result<FuzzCase> back = ParseCase(CaseJson(c, 0.5, R"({"ending":"check"})"));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->messages, c.messages);
  ASSERT_EQ(back->injections.size(), 1u);
  EXPECT_EQ(back->injections[0].number, 0x30u);
  EXPECT_EQ(back->injections[0].first, 2u);
  EXPECT_FALSE(back->injections[0].onward);
  EXPECT_EQ(CaseHash(*back), CaseHash(c));
}

TEST(FuzzCase, LimitsRefuseWhatNoRunMayHave) {
  FuzzCase pinned_twice;
  pinned_twice.messages.push_back({{{}, {{ObjectKind::kEndpoint, 5}}}, 2});
  FuzzCase too_many;
  too_many.messages.push_back({{{}, {}}, kMaxScenarioCost});
  FuzzCase too_many_ports;
  too_many_ports.messages.push_back({{{}, {{ObjectKind::kPort}}}, kMaxPorts});
  FuzzCase too_many_caps;
  too_many_caps.messages.push_back(
      {{{},
        std::vector<CapGrant>(kMaxMessageCaps + 1, {ObjectKind::kEndpoint})},
       1});
  FuzzCase too_long;
  too_long.messages.push_back(
      {{std::vector<uint8_t>(kMaxMessageBytes + 1), {}}, 1});
  for (const FuzzCase* c :
       {&pinned_twice, &too_many, &too_many_ports, &too_many_caps, &too_long})
    EXPECT_FALSE(CheckCase(*c));
  EXPECT_TRUE(CheckCase(Sample()));
}

// Each message's count at its limit is within the limits and one more is
// not: a pinned handle's, plain ones (the stand-in's memory), one of ports.
// Messages of 4 KiB keep the plain ones' limits to thousands, quick to
// check.
TEST(FuzzCase, MaxCountIsTheLastCountWithinTheLimits) {
  const std::vector<uint8_t> page(4096);
  FuzzCase c;
  c.messages.push_back({{page, {{ObjectKind::kAddressSpace}}}, 1});
  c.messages.push_back({{{1}, {{ObjectKind::kPort, 9}}, true}, 1});
  c.messages.push_back({{page, {}}, 300});
  c.messages.push_back(
      {{InitTypeBytes(2), {{ObjectKind::kPort}, {ObjectKind::kPort}}}, 5});
  for (size_t i = 0; i < c.messages.size(); ++i) {
    FuzzCase at = c;
    at.messages[i].count = MaxCount(c, i);
    EXPECT_TRUE(CheckCase(at)) << "message " << i;
    ++at.messages[i].count;
    EXPECT_FALSE(CheckCase(at)) << "message " << i;
  }
  EXPECT_EQ(MaxCount(c, 1), 1u);
  // The init port and the pinned one leave 4094 ports, two a message.
  EXPECT_EQ(MaxCount(c, 3), 2047u);
  EXPECT_GT(MaxCount(c, 2), kMaxCaseMessages);
}

}  // namespace
}  // namespace yhost::fuzz
