// A name the command line does not know is refused with the names it does,
// read from the table the name is looked up in.
#include <gtest/gtest.h>

#include <regex>

#include "kernel/call_table.h"
#include "kernel/init_types.h"
#include "kernel/object_kind.h"
#include "run/expression.h"
#include "run/message_spec.h"
#include "run/trace_format.h"

namespace yhost {
namespace {

std::string ExpressionError(std::string_view text) {
  CallRules expressions;
  Status parsed = ParseExpression(text, &expressions);
  return parsed ? "" : parsed.error();
}

std::string MessageError(std::string_view text) {
  Result<InitMessage> message = ParseTypedMessage(text);
  return message ? "" : message.error();
}

// `name` as a whole item of a list: "(a, b or c)".
bool Lists(const std::string& message, std::string_view name) {
  const std::regex item("[( ]" + std::string(name) + "[,) ]");
  return std::regex_search(message, item);
}

TEST(BadNameTest, TheErrorListsEveryValidName) {
  struct Case {
    std::string error;
    std::vector<std::string_view> names;
    std::string refused;  // the start of the message
  };
  const Case cases[] = {
      {ExpressionError("trace=Bogus"), CallNames(), "unknown call 'Bogus'"},
      {ExpressionError("inject=Bogus:error=EMPTY"), CallNames(),
       "unknown call 'Bogus'"},
      {ExpressionError("inject=Debug:error=NOPE"), ErrorNames(),
       "unknown error 'NOPE'"},
      {MessageError("InitSelf"), InitTypeNames(), "bad message type"},
      {MessageError("7:disk"), KindNames(), "unknown capability kind 'disk'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_TRUE(c.error.starts_with(c.refused));
    ASSERT_GE(c.names.size(), 5u);
    for (std::string_view name : c.names) EXPECT_TRUE(Lists(c.error, name));
  }
  // OK is no error to inject, so it is not offered.
  EXPECT_FALSE(Lists(ExpressionError("inject=Debug:error=NOPE"), "OK"));
}

}  // namespace
}  // namespace yhost
