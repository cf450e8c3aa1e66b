#include "varnel/memory/move.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace vrnl {
namespace {

static_assert(std::is_same_v<RemoveReference<int&>::type, int>);
static_assert(std::is_same_v<RemoveReference<int>::type, int>);
static_assert(std::is_same_v<RemoveReference<const int&>::type, const int>);

static_assert(std::is_same_v<decltype(Move(std::declval<int&>())), int&&>);
static_assert(
    std::is_same_v<decltype(Move(std::declval<const int&>())), const int&&>);
static_assert(std::is_same_v<decltype(Move(1)), int&&>);

enum class Bound { kLvalue, kRvalue };
Bound Take(const int&) { return Bound::kLvalue; }
Bound Take(int&&) { return Bound::kRvalue; }

TEST(MoveTest, SelectsTheRvalueOverload) {
  int value = 3;
  EXPECT_EQ(Take(value), Bound::kLvalue);
  EXPECT_EQ(Take(Move(value)), Bound::kRvalue);
  // Move casts only: the object is untouched.
  EXPECT_EQ(value, 3);
}

}  // namespace
}  // namespace vrnl
