#include "varnel/string/string.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "counting_new.h"

namespace vrnl {
namespace {

using vrnl_test::AllocationLog;

static_assert(std::is_convertible_v<const char*, String>);
static_assert(std::is_convertible_v<StringView, String>);
static_assert(std::is_convertible_v<String, StringView>);

std::string Bytes(const String& str) {
  return std::string(str.cstr(), str.length());
}

TEST(StringTest, DefaultIsNull) {
  String none;
  EXPECT_EQ(none.length(), 0u);
  EXPECT_EQ(none.cstr(), nullptr);
}

TEST(StringTest, EmptyTextHasABlock) {
  AllocationLog log;
  String empty("");
  EXPECT_EQ(empty.length(), 0u);
  ASSERT_NE(empty.cstr(), nullptr);
  EXPECT_EQ(empty.cstr()[0], '\0');
  EXPECT_EQ(log.sizes(), std::vector<size_t>{1});
}

TEST(StringTest, EachConstructionCopiesLengthPlusOne) {
  const char* text = "a\0bcd";
  struct Case {
    const char* name;
    String (*make)(const char*);
    std::string want;
  } cases[] = {
      {"to the NUL", [](const char* t) { return String(t); }, "a"},
      {"counted", [](const char* t) { return String(t, 5); }, {"a\0bcd", 5}},
      {"from a view",
       [](const char* t) { return String(StringView(t + 2, 2)); }, "bc"},
      {"from a text literal", [](const char*) -> String { return "xyz"; },
       "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AllocationLog log;
    String str = c.make(text);
    EXPECT_EQ(log.sizes(), std::vector<size_t>{c.want.size() + 1});
    EXPECT_EQ(Bytes(str), c.want);
    EXPECT_EQ(str.cstr()[str.length()], '\0');
    EXPECT_NE(str.cstr(), text);
  }
}

TEST(StringTest, EmbeddedNul) {
  String str("a\0b", 3);
  EXPECT_EQ(str.length(), 3u);
  EXPECT_EQ(str[0], 'a');
  EXPECT_EQ(str[1], '\0');
  EXPECT_EQ(str[2], 'b');
  EXPECT_FALSE(str == String("a"));
  StringView view = str;
  EXPECT_EQ(view.data(), str.cstr());
  EXPECT_EQ(view.size(), 3u);
}

TEST(StringTest, CopiesShareTheBlock) {
  String str("abc");
  AllocationLog log;
  String copy = str;
  EXPECT_EQ(copy.cstr(), str.cstr());
  EXPECT_EQ(copy.length(), 3u);
  EXPECT_TRUE(log.sizes().empty());
}

TEST(StringTest, Equality) {
  struct Case {
    String a;
    String b;
    bool equal;
  } cases[] = {
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"", "", true},
      {String(), "", true},
      {String(), String(), true},
      {{"a\0b", 3}, {"a\0b", 3}, true},
      {{"a\0b", 3}, {"a\0c", 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Bytes(c.a) + " == " + Bytes(c.b));
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

}  // namespace
}  // namespace vrnl
