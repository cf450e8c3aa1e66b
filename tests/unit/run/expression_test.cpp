#include "run/expression.h"

#include <gtest/gtest.h>

#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost {
namespace {

std::vector<uint64_t> Numbers(const TracedCalls& selection) {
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
      {"inject=PortPoll:error=EMPTY:when=1:when=2",
       "when= given twice in -e inject=PortPoll:error=EMPTY:when=1:when=2"},
      {"inject=PortPoll:error=EMPTY:when=3+:error=EMPTY", "error= given twice"},
      {"inject=ProcessExit:error=EMPTY", "exit call cannot be injected"},
      {"inject=YProcessExit:error=EMPTY", "exit call cannot be injected"},
      {"inject=", "unknown call ''"},
      {"verbose=all", "bad -e 'verbose=all'"},
      {"", "bad -e ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CallRules expressions;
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

// The trace= lists of one command line, applied in order, and what they
// select of calls from every class and a number outside the table.
TEST(ExpressionTest, TraceListsAddUp) {
  const uint64_t probes[] = {kYennorProcessExit,
                             kYennorThreadCreate,
                             kYennorMutexLock,
                             kYennorAddressSpaceMap,
                             kYennorMemoryObjectCreate,
                             kYennorChannelSend,
                             kYennorPortPoll,
                             kYennorCapDuplicate,
                             kYennorDebug,
                             0x1234};
  const struct {
    std::vector<const char*> lists;
    std::vector<uint64_t> selected;  // of the probes
  } cases[] = {
      {{"trace=Debug", "trace=ProcessExit"},
       {kYennorProcessExit, kYennorDebug}},
      {{"trace=!Debug", "trace=Debug"},
       {kYennorProcessExit, kYennorThreadCreate, kYennorMutexLock,
        kYennorAddressSpaceMap, kYennorMemoryObjectCreate, kYennorChannelSend,
        kYennorPortPoll, kYennorCapDuplicate, kYennorDebug, 0x1234}},
      {{"trace=Debug,Debug", "trace=!Debug"}, {}},
      {{"trace=all"},
       {kYennorProcessExit, kYennorThreadCreate, kYennorMutexLock,
        kYennorAddressSpaceMap, kYennorMemoryObjectCreate, kYennorChannelSend,
        kYennorPortPoll, kYennorCapDuplicate, kYennorDebug, 0x1234}},
      {{"trace=none"}, {}},
      {{"trace=!all"}, {}},
      {{"trace=PortPoll", "trace=none"}, {kYennorPortPoll}},
      {{"trace=PortPoll", "trace=!none"}, {kYennorPortPoll}},
      {{"trace=Debug", "trace=all", "trace=!PortPoll,%memory"},
       {kYennorProcessExit, kYennorThreadCreate, kYennorMutexLock,
        kYennorChannelSend, kYennorCapDuplicate, kYennorDebug, 0x1234}},
      {{"trace=%process"},
       {kYennorProcessExit, kYennorThreadCreate, kYennorMutexLock}},
      {{"trace=%memory,Debug"},
       {kYennorAddressSpaceMap, kYennorMemoryObjectCreate, kYennorDebug}},
      {{"trace=%port"}, {kYennorChannelSend, kYennorPortPoll}},
      {{"trace=%cap", "trace=%debug"}, {kYennorCapDuplicate, kYennorDebug}},
      {{"trace=!%port"},
       {kYennorProcessExit, kYennorThreadCreate, kYennorMutexLock,
        kYennorAddressSpaceMap, kYennorMemoryObjectCreate, kYennorCapDuplicate,
        kYennorDebug, 0x1234}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lists));
    CallRules expressions;
    for (const char* list : c.lists)
      ASSERT_TRUE(ParseExpression(list, &expressions));
    std::vector<uint64_t> selected;
    for (uint64_t number : probes)
      if (expressions.traced.Selects(number)) selected.push_back(number);
    EXPECT_EQ(selected, c.selected);
  }
}

// A list that fails leaves the calls the lists before it picked.
TEST(ExpressionTest, ABadTraceListChangesNothing) {
  const struct {
    const char* list;
    const char* error;
  } cases[] = {
      {"trace=!PortPoll,Bogus", "unknown call 'Bogus'"},
      {"trace=all,%bogus",
       "unknown class '%bogus' in -e (%process, %memory, %port, %cap or "
       "%debug)"},
      {"trace=%", "unknown class '%'"},
      {"trace=%Port", "unknown class '%Port'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    CallRules expressions;
    ASSERT_TRUE(ParseExpression("trace=PortPoll", &expressions));
    const Status parsed = ParseExpression(c.list, &expressions);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().find(c.error), std::string::npos)
        << parsed.error();
    EXPECT_EQ(Numbers(expressions.traced), std::vector{kYennorPortPoll});
    EXPECT_FALSE(expressions.traced.except);
  }
}

TEST(ExpressionTest, SelectionPicksListedCallsOrAllButThem) {
  const TracedCalls all;
  const TracedCalls only{{kYennorPortPoll}, false};
  const TracedCalls but{{kYennorPortPoll}, true};
  EXPECT_TRUE(all.Selects(kYennorPortPoll));
  EXPECT_TRUE(all.Selects(0x1234));
  EXPECT_TRUE(only.Selects(kYennorPortPoll));
  EXPECT_FALSE(only.Selects(kYennorDebug));
  EXPECT_FALSE(but.Selects(kYennorPortPoll));
  EXPECT_TRUE(but.Selects(kYennorDebug));
}

}  // namespace
}  // namespace yhost
