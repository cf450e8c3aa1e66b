#include "varnel/string/string_view.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace vrnl {
namespace {

constexpr uint64_t npos = StringView::npos;

// A text literal is accepted wherever a view is expected.
static_assert(std::is_convertible_v<const char*, StringView>);
static_assert(npos == 0xFFFFFFFFFFFFFFFF);

std::string Bytes(StringView view) {
  return std::string(view.data(), view.size());
}

TEST(StringViewTest, Constructors) {
  StringView none;
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_TRUE(none.empty());

  const char* text = "ab\0cd";
  StringView to_nul(text);
  EXPECT_EQ(to_nul.data(), text);
  EXPECT_EQ(to_nul.size(), 2u);

  StringView counted(text, 5);
  EXPECT_EQ(counted.size(), 5u);
  EXPECT_FALSE(counted.empty());
  // Bytes after an embedded NUL count.
  EXPECT_EQ(counted.at(2), '\0');
  EXPECT_EQ(counted[4], 'd');
  EXPECT_EQ(counted.at(4), 'd');
}

TEST(StringViewTest, Find) {
  struct Case {
    StringView view;
    char c;
    uint64_t pos;
    uint64_t want;
  } cases[] = {
      {"abc", 'c', 0, 2},
      {"abc", 'a', 0, 0},
      {"abc", 'a', 1, npos},
      {"abc", 'a', 3, npos},
      {"abc", 'a', npos, npos},
      {"abc", 'z', 0, npos},
      // The first match at or after pos.
      {"aXbX", 'X', 0, 1},
      {"aXbX", 'X', 1, 1},
      {"aXbX", 'X', 2, 3},
      {{"a\0b", 3}, '\0', 0, 1},
      {{"a\0b", 3}, 'b', 0, 2},
      // The view's end, not the NUL after it, bounds the scan.
      {{"abc", 2}, 'c', 0, npos},
      {"", 'a', 0, npos},
      {StringView(), 'a', 0, npos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Bytes(c.view) + " find " + c.c + " from " +
                 std::to_string(c.pos));
    EXPECT_EQ(c.view.find(c.c, c.pos), c.want);
  }
}

TEST(StringViewTest, Substr) {
  const char* hello = "hello";
  struct Case {
    uint64_t start;
    uint64_t count;
    const char* want;  // null for the null view
  } cases[] = {
      {1, 3, "ell"},   {3, 10, "lo"},   {2, npos, "llo"},
      {0, 5, "hello"}, {0, 0, ""},      {4, 1, "o"},
      {5, 1, nullptr}, {6, 0, nullptr}, {npos, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ", " + std::to_string(c.count));
    StringView got = StringView(hello).substr(c.start, c.count);
    if (c.want == nullptr) {
      EXPECT_EQ(got.data(), nullptr);
      EXPECT_EQ(got.size(), 0u);
      continue;
    }
    // A view into the same bytes, not a copy.
    EXPECT_EQ(got.data(), hello + c.start);
    EXPECT_EQ(Bytes(got), c.want);
  }
}

TEST(StringViewTest, SubstrOfNullViewIsNull) {
  StringView got = StringView().substr(0, 1);
  EXPECT_EQ(got.data(), nullptr);
  EXPECT_EQ(got.size(), 0u);
}

TEST(StringViewTest, Equality) {
  const char* abc = "abc";
  char other_abc[] = "abc";
  struct Case {
    const char* name;
    StringView a;
    StringView b;
    bool equal;
  } cases[] = {
      {"null and empty text", StringView(), "", true},
      {"empty views of different texts", {"x", 0}, {"y", 0}, true},
      {"same bytes elsewhere", abc, other_abc, true},
      {"same start", abc, abc, true},
      {"same start, shorter", abc, {abc, 2}, false},
      {"last byte differs", "abc", "abd", false},
      {"first byte differs", "abc", "xbc", false},
      {"prefix", "abc", "ab", false},
      {"null and non-empty", StringView(), "a", false},
      {"differ after a NUL", {"a\0b", 3}, {"a\0c", 3}, false},
      {"equal past a NUL", {"a\0b", 3}, {"a\0b", 3}, true},
      {"NUL is a byte", {"a\0b", 3}, "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
}

}  // namespace
}  // namespace vrnl
