#include "varnel/string/str_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace vrnl {
namespace {

template <typename T>
concept Formattable = requires(StringBuilder& builder, T value) {
  StrFormatValue(builder, value, StringView());
};

static_assert(Formattable<uint8_t> && Formattable<uint16_t> &&
              Formattable<int> && Formattable<uint32_t> &&
              Formattable<uint64_t> && Formattable<ErrorCode> &&
              Formattable<char> && Formattable<const char*> &&
              Formattable<StringView> && Formattable<String>);
// Anything else is a build error, not a silent conversion.
static_assert(!Formattable<bool>);
static_assert(!Formattable<short>);
static_assert(!Formattable<int64_t>);
static_assert(!Formattable<unsigned long long>);
static_assert(!Formattable<char*>);
static_assert(!Formattable<const void*>);

std::string Bytes(const String& str) {
  return std::string(str.cstr(), str.length());
}

struct Case {
  const char* name;
  String got;
  std::string want;
};

void ExpectAll(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(Bytes(cases[i].got), cases[i].want);
  }
}

TEST(StrFormatTest, Values) {
  const Case cases[] = {
      {"u64 255", StrFormat("{}", uint64_t{255}), "255"},
      {"u64 255 hex", StrFormat("{x}", uint64_t{255}), "0xFF"},
      {"x after other options", StrFormat("{8x}", uint64_t{255}), "0xFF"},
      {"x before other options", StrFormat("{x8}", uint64_t{255}), "0xFF"},
      {"upper-case X is not hex", StrFormat("{X}", uint64_t{255}), "255"},
      {"other options ignored", StrFormat("{d}", uint64_t{255}), "255"},
      {"u64 0", StrFormat("{}", uint64_t{0}), "0"},
      {"u64 0 hex", StrFormat("{x}", uint64_t{0}), "0x0"},
      {"u64 10", StrFormat("{}", uint64_t{10}), "10"},
      {"u64 16 hex", StrFormat("{x}", uint64_t{16}), "0x10"},
      {"u64 max", StrFormat("{}", UINT64_MAX), "18446744073709551615"},
      {"u64 max hex", StrFormat("{x}", UINT64_MAX), "0xFFFFFFFFFFFFFFFF"},
      {"u8", StrFormat("{}", uint8_t{200}), "200"},
      {"u8 hex", StrFormat("{x}", uint8_t{0xAB}), "0xAB"},
      {"u16", StrFormat("{}", uint16_t{65535}), "65535"},
      {"u16 hex", StrFormat("{x}", uint16_t{0xBEEF}), "0xBEEF"},
      {"u32", StrFormat("{}", UINT32_MAX), "4294967295"},
      {"u32 hex", StrFormat("{x}", UINT32_MAX), "0xFFFFFFFF"},
      {"int", StrFormat("{}", 7), "7"},
      {"int hex", StrFormat("{x}", 48879), "0xBEEF"},
      {"int -1", StrFormat("{}", -1), "18446744073709551615"},
      {"int -1 hex", StrFormat("{x}", -1), "0xFFFFFFFFFFFFFFFF"},
      {"int min hex", StrFormat("{x}", INT_MIN), "0xFFFFFFFF80000000"},
      {"error code", StrFormat("{}", CAP_NOT_FOUND), "4096"},
      {"error code hex", StrFormat("{x}", CAP_NOT_FOUND), "0x1000"},
      {"error code OK", StrFormat("{}", OK), "0"},
      {"char", StrFormat("{}", 'A'), "A"},
      {"char ignores x", StrFormat("{x}", 'A'), "A"},
      {"char NUL", StrFormat("{}", '\0'), std::string(1, '\0')},
      {"text", StrFormat("{x}", "abc"), "abc"},
      {"empty text", StrFormat("<{}>", ""), "<>"},
      {"view", StrFormat("{x}", StringView("a\0b", 3)), {"a\0b", 3}},
      {"string", StrFormat("{x}", String("hi")), "hi"},
  };
  ExpectAll(cases, std::size(cases));
}

TEST(StrFormatTest, Placement) {
  const Case cases[] = {
      {"init line", StrFormat("Unexpected init type {}, continuing.", 7),
       "Unexpected init type 7, continuing."},
      {"no braces", StrFormat("plain text", 5), "plain text"},
      {"no values", StrFormat("{} stays"), "{} stays"},
      {"two braces, one value", StrFormat("{} and {}", 1), "1 and {}"},
      {"more values than braces", StrFormat("{}", 1, 2), "1"},
      {"in order", StrFormat("{}-{}-{}", 1, 2, 3), "1-2-3"},
      {"adjacent", StrFormat("{}{}", 1, 2), "12"},
      {"close before open", StrFormat("}{}", 9), "}9"},
      {"doubled braces", StrFormat("{{}}", 9), "9}"},
      {"open without close", StrFormat("a{b", 9), "a{b"},
      {"close without open", StrFormat("a}b", 9), "a}b"},
      {"unclosed after a value", StrFormat("{} {", 1, 2), "1 {"},
      {"empty format", StrFormat("", 1), ""},
      {"mixed types",
       StrFormat("{} {x} {} {}", 'c', uint64_t{255}, "str", CAP_WRONG_TYPE),
       "c 0xFF str 4097"},
  };
  ExpectAll(cases, std::size(cases));
}

TEST(StrFormatTest, IntoAFixedBuilderMarksOverflow) {
  char buffer[8];
  FixedStringBuilder builder(buffer, sizeof(buffer));
  StrFormatInternal(builder, "code {x}", CAP_NOT_FOUND);
  EXPECT_EQ(std::string(buffer, builder.size()), "code 0!>");
}

}  // namespace
}  // namespace vrnl
