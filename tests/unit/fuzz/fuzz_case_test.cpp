#include "fuzz/fuzz_case.h"

#include <gtest/gtest.h>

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
  too_many.messages.push_back({{{}, {}}, kMaxCaseMessages + 1});
  FuzzCase too_many_caps;
  too_many_caps.messages.push_back(
      {{{},
        std::vector<CapGrant>(kMaxMessageCaps + 1, {ObjectKind::kEndpoint})},
       1});
  FuzzCase too_long;
  too_long.messages.push_back(
      {{std::vector<uint8_t>(kMaxMessageBytes + 1), {}}, 1});
  for (const FuzzCase* c :
       {&pinned_twice, &too_many, &too_many_caps, &too_long})
    EXPECT_FALSE(CheckCase(*c));
  EXPECT_TRUE(CheckCase(Sample()));
}

}  // namespace
}  // namespace yhost::fuzz
