#include "varnel/string/string_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "counting_new.h"

namespace vrnl {
namespace {

using vrnl_test::AllocationLog;

static_assert(std::is_default_constructible_v<VariableStringBuilder>);
static_assert(!std::is_copy_constructible_v<VariableStringBuilder>);
static_assert(std::is_move_constructible_v<VariableStringBuilder>);
static_assert(!std::is_default_constructible_v<FixedStringBuilder>);
static_assert(!std::is_copy_constructible_v<FixedStringBuilder>);
static_assert(!std::is_move_constructible_v<FixedStringBuilder>);
static_assert(std::is_constructible_v<FixedStringBuilder, char*, uint64_t>);
// The interface is a single pointer to the table of operations.
static_assert(sizeof(StringBuilder) == sizeof(void*));

std::string Bytes(StringView view) {
  return std::string(view.data(), view.size());
}

TEST(VariableStringBuilderTest, RunsResizeOnceToTheFirstDoublingThatFits) {
  struct Case {
    std::vector<size_t> runs;
    std::vector<size_t> blocks;
  } cases[] = {
      {{21, 23}, {32, 64}},
      {{1}, {1}},
      {{2}, {2}},
      {{3}, {4}},
      {{4, 4}, {4, 8}},
      {{5, 1}, {8}},
      {{1, 1, 1}, {1, 2, 4}},
      {{0}, {}},
      {{8, 0, 8}, {8, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.runs));
    AllocationLog log;
    VariableStringBuilder builder;
    std::string want;
    for (size_t run : c.runs) {
      std::string text(run, static_cast<char>('a' + want.size() % 26));
      builder.PushBack(StringView(text.data(), text.size()));
      want += text;
    }
    EXPECT_EQ(log.sizes(), c.blocks);
    EXPECT_EQ(builder.size(), want.size());
    EXPECT_EQ(Bytes(builder), want);
  }
}

TEST(VariableStringBuilderTest, CharsGrowLikeTheVector) {
  AllocationLog log;
  VariableStringBuilder builder;
  for (char c : std::string("hello")) {
    builder.PushBack(c);
  }
  EXPECT_EQ(log.sizes(), (std::vector<size_t>{1, 2, 4, 8}));
  EXPECT_EQ(Bytes(builder), "hello");
}

TEST(VariableStringBuilderTest, ToStringCopiesWithANul) {
  VariableStringBuilder builder;
  builder.PushBack(StringView("a\0b", 3));
  String str = builder.ToString();
  EXPECT_EQ(str.length(), 3u);
  EXPECT_NE(str.cstr(), StringView(builder).data());
  EXPECT_EQ(std::string(str.cstr(), 4), std::string("a\0b\0", 4));
}

TEST(VariableStringBuilderTest, EmptyToStringIsOneNul) {
  VariableStringBuilder builder;
  AllocationLog log;
  String str = builder.ToString();
  EXPECT_EQ(str.length(), 0u);
  ASSERT_NE(str.cstr(), nullptr);
  EXPECT_EQ(str.cstr()[0], '\0');
  EXPECT_EQ(log.sizes(), std::vector<size_t>{1});
}

TEST(VariableStringBuilderTest, MoveCarriesTheContents) {
  VariableStringBuilder source;
  source.PushBack(StringView("abc"));
  VariableStringBuilder taken(Move(source));
  EXPECT_EQ(Bytes(taken), "abc");
  EXPECT_EQ(source.size(), 0u);
}

// Counts the calls of size() that go through the table of operations.
class SizeCountingBuilder : public VariableStringBuilder {
 public:
  uint64_t size() const override {
    calls++;
    return VariableStringBuilder::size();
  }
  mutable int calls = 0;
};

// Growth, ToString and the view take the length through the interface, so
// an override of size() is what they see.
TEST(VariableStringBuilderTest, LengthIsTakenThroughSize) {
  SizeCountingBuilder builder;
  struct Step {
    const char* name;
    void (*run)(StringBuilder&);
    int calls;
  } steps[] = {
      {"run", [](StringBuilder& b) { b.PushBack(StringView("abc")); }, 1},
      {"char", [](StringBuilder& b) { b.PushBack('d'); }, 0},
      {"ToString", [](StringBuilder& b) { b.ToString(); }, 1},
      {"view", [](StringBuilder& b) { (void)static_cast<StringView>(b); }, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    builder.calls = 0;
    step.run(builder);
    EXPECT_EQ(builder.calls, step.calls);
  }
}

TEST(FixedStringBuilderTest, MarksOverflowInTheLastTwoBytes) {
  struct Case {
    uint64_t capacity;
    std::vector<std::string> runs;
    std::string want;
  } cases[] = {
      {4, {"abcdef"}, "ab!>"},    {4, {"abcd"}, "abcd"},
      {4, {"abcde"}, "ab!>"},     {4, {"ab", "cd"}, "abcd"},
      {4, {"abcd", "e"}, "ab!>"}, {4, {"ab"}, "ab"},
      {2, {"xyz"}, "!>"},         {4, {""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.runs));
    // Guard bytes around the buffer: nothing outside it is written.
    std::string memory(c.capacity + 2, '#');
    FixedStringBuilder builder(&memory[1], c.capacity);
    for (const std::string& run : c.runs) {
      builder.PushBack(StringView(run.data(), run.size()));
    }
    EXPECT_EQ(builder.size(), c.want.size());
    EXPECT_EQ(Bytes(builder), c.want);
    // No NUL is written after the contents.
    std::string want_memory = "#" + c.want;
    want_memory.resize(c.capacity + 2, '#');
    EXPECT_EQ(memory, want_memory);
  }
}

TEST(FixedStringBuilderTest, CharsOverflowLikeRuns) {
  char buffer[4];
  FixedStringBuilder builder(buffer, sizeof(buffer));
  for (char c : std::string("abcdef")) {
    builder.PushBack(c);
  }
  EXPECT_EQ(builder.size(), 4u);
  EXPECT_EQ(Bytes(builder), "ab!>");
}

// Sees every byte that reaches the buffer.
class CountingBuilder : public FixedStringBuilder {
 public:
  using FixedStringBuilder::FixedStringBuilder;
  using FixedStringBuilder::PushBack;
  void PushBack(char c) override {
    chars++;
    FixedStringBuilder::PushBack(c);
  }
  int chars = 0;
};

TEST(FixedStringBuilderTest, RunsGoThroughPushBackChar) {
  char buffer[4];
  CountingBuilder builder(buffer, sizeof(buffer));
  StringBuilder& sink = builder;
  sink.PushBack(StringView("abcdef"));
  EXPECT_EQ(builder.chars, 6);
}

TEST(FixedStringBuilderTest, ToStringCopiesTheContents) {
  char buffer[8];
  FixedStringBuilder builder(buffer, sizeof(buffer));
  builder.PushBack(StringView("hi"));
  String str = builder.ToString();
  EXPECT_EQ(str.length(), 2u);
  EXPECT_NE(str.cstr(), buffer);
  EXPECT_EQ(std::string(str.cstr(), 3), std::string("hi\0", 3));
}

}  // namespace
}  // namespace vrnl
