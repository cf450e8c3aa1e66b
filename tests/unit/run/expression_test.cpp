#include "run/expression.h"

#include <gtest/gtest.h>

#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost {
namespace {

std::vector<uint64_t> Numbers(const CallSelection& selection) {
  return selection.numbers;
}

struct Case {
  const char* text;
  const char* error;  // a piece of the error; null when it parses
  // When it parses: the selection, or the one injection it adds.
  std::vector<uint64_t> traced = {};
  bool except = true;
  Injection injection = {};
};

TEST(ExpressionTest, ParsesTraceAndInjectOrSaysWhyNot) {
  const Case cases[] = {
      {"trace=PortPoll", nullptr, {kYennorPortPoll}, false},
      {"trace=YPortPoll,Debug",
       nullptr,
       {kYennorPortPoll, kYennorDebug},
       false},
      {"trace=!YDebug", nullptr, {kYennorDebug}, true},
      {"trace=ThreadCreate", nullptr, {kYennorThreadCreate}, false},
      {"inject=MemoryObjectCreate:error=CAP_NOT_FOUND",
       nullptr,
       {},
       true,
       {kYennorMemoryObjectCreate, vrnl::CAP_NOT_FOUND, 1, true}},
      {"inject=YAddressSpaceMap:error=258:when=3",
       nullptr,
       {},
       true,
       {kYennorAddressSpaceMap, vrnl::EXHAUSTED, 3, false}},
      {"inject=PortPoll:when=2+:error=0x1000",
       nullptr,
       {},
       true,
       {kYennorPortPoll, vrnl::CAP_NOT_FOUND, 2, true}},
      {"trace=", "needs a list"},
      {"trace=!", "needs a list"},
      {"trace=PortPoll,", "unknown call ''"},
      {"trace=PortPol", "unknown call 'PortPol'"},
      {"trace=kYennorPortPoll", "unknown call 'kYennorPortPoll'"},
      {"inject=Nothing:error=EMPTY", "unknown call 'Nothing'"},
      {"inject=PortPoll:error=NO_SUCH", "unknown error 'NO_SUCH'"},
      {"inject=PortPoll:error=9", "unknown error '9'"},
      {"inject=PortPoll:error=", "unknown error ''"},
      {"inject=PortPoll:error=OK", "is no error"},
      {"inject=PortPoll:error=0", "is no error"},
      {"inject=PortPoll:error=EMPTY:when=0", "bad when=0"},
      {"inject=PortPoll:error=EMPTY:when=0+", "bad when=0"},
      {"inject=PortPoll:error=EMPTY:when=x", "bad when=x"},
      {"inject=PortPoll:error=EMPTY:when=", "bad when="},
      {"inject=PortPoll", "needs error=ERROR"},
      {"inject=PortPoll:when=1", "needs error=ERROR"},
      {"inject=PortPoll:error=EMPTY:retval=0", "bad 'retval=0'"},
      {"inject=ProcessExit:error=EMPTY", "exit call cannot be injected"},
      {"inject=YProcessExit:error=EMPTY", "exit call cannot be injected"},
      {"inject=", "unknown call ''"},
      {"verbose=all", "bad -e 'verbose=all'"},
      {"", "bad -e ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Expressions expressions;
    const Status parsed = ParseExpression(c.text, &expressions);
    if (c.error != nullptr) {
      ASSERT_FALSE(parsed);
      EXPECT_NE(parsed.error().find(c.error), std::string::npos)
          << parsed.error();
      EXPECT_TRUE(expressions.injections.empty());
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(Numbers(expressions.traced), c.traced);
    EXPECT_EQ(expressions.traced.except, c.except);
    const bool injects = c.injection.number != 0;
    EXPECT_EQ(expressions.trace_given, !injects);
    ASSERT_EQ(expressions.injections.size(), injects ? 1u : 0u);
    if (!injects) continue;
    const Injection& got = expressions.injections[0];
    EXPECT_EQ(got.number, c.injection.number);
    EXPECT_EQ(got.error, c.injection.error);
    EXPECT_EQ(got.first, c.injection.first);
    EXPECT_EQ(got.onward, c.injection.onward);
  }
}

TEST(ExpressionTest, SelectionPicksListedCallsOrAllButThem) {
  const CallSelection all;
  const CallSelection only{{kYennorPortPoll}, false};
  const CallSelection but{{kYennorPortPoll}, true};
  EXPECT_TRUE(all.Selects(kYennorPortPoll));
  EXPECT_TRUE(all.Selects(0x1234));
  EXPECT_TRUE(only.Selects(kYennorPortPoll));
  EXPECT_FALSE(only.Selects(kYennorDebug));
  EXPECT_FALSE(but.Selects(kYennorPortPoll));
  EXPECT_TRUE(but.Selects(kYennorDebug));
}

}  // namespace
}  // namespace yhost
