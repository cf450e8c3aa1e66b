#include <gtest/gtest.h>

#include "text/fill.h"
#include "text/hex.h"
#include "text/quote.h"

namespace yhost {
namespace {

TEST(HexTest, LowerCaseWithoutPadding) {
  EXPECT_EQ(Hex(0), "0x0");
  EXPECT_EQ(Hex(0x1f), "0x1f");
  EXPECT_EQ(Hex(0x7fffffffed88), "0x7fffffffed88");
  EXPECT_EQ(Hex(~uint64_t{0}), "0xffffffffffffffff");
}

TEST(QuoteTest, EscapesEveryByteOutsidePrintableAscii) {
  const struct {
    std::string_view text;
    const char* quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain text ~", R"("plain text ~")"},
      {"say \"hi\" \\", R"("say \"hi\" \\")"},
      {"a\nb\tc", R"("a\nb\x09c")"},
      {std::string_view("\0\x01\x1f", 3), R"("\x00\x01\x1f")"},
      {"\x7f\x80\xc3\xa9\xff", R"("\x7f\x80\xc3\xa9\xff")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.text), c.quoted);
}

TEST(QuoteTest, AppendsToWhatIsThere) {
  std::string out = "x=";
  AppendQuoted(out, "y");
  EXPECT_EQ(out, "x=\"y\"");
}

TEST(FillTest, BreaksAtSpacesWithinTheWidth) {
  const struct {
    const char* text;
    size_t indent, width;
    const char* filled;
  } cases[] = {
      {"", 2, 10, "  \n"},
      {"one two", 0, 7, "one two\n"},  // exactly the width
      {"one two", 0, 6, "one\ntwo\n"},
      {"one two three", 2, 9, "  one two\n  three\n"},
      {"  spaced   out ", 0, 80, "spaced out\n"},
      {"a unbreakable-word b", 0, 8, "a\nunbreakable-word\nb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Fill(c.text, c.indent, c.width), c.filled);
  }
}

}  // namespace
}  // namespace yhost
