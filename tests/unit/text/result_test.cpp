#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace yhost {
namespace {

Result<std::unique_ptr<int>> Made(bool ok) {
  if (!ok) return Fail("cannot make it");
  return std::make_unique<int>(7);
}

Status Checked(bool ok) {
  if (!ok) return Fail("bad");
  return {};
}

TEST(ResultTest, HoldsAValueOrItsFailure) {
  Result<std::unique_ptr<int>> made = Made(true);
  ASSERT_TRUE(made);
  EXPECT_EQ(**made, 7);
  std::unique_ptr<int> taken = std::move(*made);
  EXPECT_EQ(*taken, 7);

  const Result<std::unique_ptr<int>> refused = Made(false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "cannot make it");
  EXPECT_EQ(refused.Within("widget").message, "widget: cannot make it");
}

TEST(ResultTest, StatusIsSuccessOrAFailure) {
  EXPECT_TRUE(Checked(true).ok());
  const Status bad = Checked(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bad");
  // A failure passes on into a result of another type.
  const Result<int> passed = bad.Within("step");
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error(), "step: bad");
}

// A Result holding a string is still told from a failure by its type.
TEST(ResultTest, AStringValueIsNoFailure) {
  const Result<std::string> text = std::string("fine");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "fine");
}

}  // namespace
}  // namespace yhost
