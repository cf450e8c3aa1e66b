#include "varnel/container/vector.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "counting_new.h"

namespace vrnl {
namespace {

using vrnl_test::AllocationLog;

static_assert(!std::is_copy_constructible_v<Vector<char>>);
static_assert(std::is_move_constructible_v<Vector<char>>);
static_assert(std::is_move_assignable_v<Vector<char>>);

// Move-only, so a copy anywhere in the vector would not compile.
struct Token {
  Token() = default;
  explicit Token(int v) : value(v) {}
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  Token(Token&& other) : value(other.value) { other.value = -1; }
  Token& operator=(Token&& other) {
    value = other.value;
    other.value = -1;
    return *this;
  }
  int value = 0;
};

std::string Contents(const Vector<char>& v) {
  return std::string(v.RawPtr(), v.size());
}

TEST(VectorTest, EmptyHasNoBlock) {
  Vector<char> v;
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(v.RawPtr(), nullptr);
}

TEST(VectorTest, PushesGrowByDoublingFromOne) {
  AllocationLog log;
  Vector<char> v;
  for (char c : std::string("abcdefghi")) {
    v.PushBack(c);
  }
  EXPECT_EQ(log.sizes(), (std::vector<size_t>{1, 2, 4, 8, 16}));
  EXPECT_EQ(v.capacity(), 16u);
  EXPECT_EQ(Contents(v), "abcdefghi");
}

TEST(VectorTest, ThreePushesMakeThreeBlocks) {
  AllocationLog log;
  Vector<char> v;
  v.PushBack('a');
  v.PushBack('b');
  v.PushBack('c');
  EXPECT_EQ(log.sizes(), (std::vector<size_t>{1, 2, 4}));
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v.capacity(), 4u);
}

TEST(VectorTest, ResizeAllocatesOnceAndThenPushesFit) {
  AllocationLog log;
  Vector<char> v;
  v.Resize(32);
  EXPECT_EQ(v.capacity(), 32u);
  EXPECT_EQ(v.size(), 0u);
  for (int i = 0; i < 32; i++) {
    v.PushBack('x');
  }
  EXPECT_EQ(log.sizes(), std::vector<size_t>{32});
  v.PushBack('y');
  EXPECT_EQ(log.sizes(), (std::vector<size_t>{32, 64}));
}

TEST(VectorTest, ResizeMovesElementsToTheNewBlock) {
  Vector<char> v;
  v.PushBack('a');
  v.PushBack('b');
  v.PushBack('c');
  const char* old_block = v.RawPtr();
  v.Resize(10);
  EXPECT_NE(v.RawPtr(), old_block);
  EXPECT_EQ(v.capacity(), 10u);
  EXPECT_EQ(Contents(v), "abc");
}

TEST(VectorTest, RvalueElementsAreMovedNotCopied) {
  Vector<Token> v;
  Token first(1);
  v.PushBack(Move(first));
  EXPECT_EQ(first.value, -1);
  for (int i = 2; i <= 5; i++) {
    v.PushBack(Token(i));
  }
  ASSERT_EQ(v.size(), 5u);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(v[i].value, i + 1);
  }
}

// Regression: the pushed element lived in the block that growth released.
TEST(VectorTest, PushOfOwnElementSurvivesGrowth) {
  Vector<std::string> v;
  v.PushBack(std::string(40, 'a'));
  v.PushBack(v[0]);
  v.PushBack(Move(v[1]));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], std::string(40, 'a'));
  EXPECT_EQ(v[2], std::string(40, 'a'));
}

TEST(VectorTest, ElementAccess) {
  Vector<char> v;
  v.PushBack('a');
  v.PushBack('b');
  v[0] = 'x';
  v.at(1) = 'y';
  const Vector<char>& view = v;
  EXPECT_EQ(view[0], 'x');
  EXPECT_EQ(view.at(1), 'y');
}

TEST(VectorTest, MoveConstructionTakesTheBlock) {
  Vector<char> source;
  source.PushBack('a');
  const char* block = source.RawPtr();
  Vector<char> taken(Move(source));
  EXPECT_EQ(taken.RawPtr(), block);
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken.capacity(), 1u);
  EXPECT_EQ(source.RawPtr(), nullptr);
  EXPECT_EQ(source.size(), 0u);
  EXPECT_EQ(source.capacity(), 0u);
}

TEST(VectorTest, MoveAssignmentTakesTheBlock) {
  Vector<char> source;
  source.PushBack('a');
  source.PushBack('b');
  const char* block = source.RawPtr();
  Vector<char> target;
  target.PushBack('z');
  target = Move(source);
  EXPECT_EQ(target.RawPtr(), block);
  EXPECT_EQ(Contents(target), "ab");
  EXPECT_EQ(source.RawPtr(), nullptr);
  EXPECT_EQ(source.size(), 0u);

  Vector<char>& self = target;
  target = Move(self);
  EXPECT_EQ(Contents(target), "ab");
}

}  // namespace
}  // namespace vrnl
