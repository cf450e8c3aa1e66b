// dbgln, check and crash against the kernel model.
#include "tobrin/debug.h"

#include <gtest/gtest.h>

#include "model_gate.h"

namespace {

using tobrin_test::ModelGate;
using tobrin_test::ProcessExited;

// Runs `body`, which must end the process, and returns the exit status.
template <typename Body>
uint64_t ExitStatusOf(Body body) {
  try {
    body();
  } catch (const ProcessExited& exited) {
    return exited.status;
  }
  ADD_FAILURE() << "the process did not exit";
  return 0;
}

TEST(Check, OkWritesNothingAndReturns) {
  ModelGate gate;
  check(0);
  EXPECT_TRUE(gate.lines().empty());
  EXPECT_TRUE(gate.calls().empty());
}

TEST(Check, EachFailureWritesItsLineAndExitsWithTheCode) {
  struct Case {
    uint64_t code;
    const char* line;
  };
  const Case cases[] = {
      {0x101, "crash: UNIMPLEMENTED"},
      {0x1000, "crash: missing capability"},
      {0x1001, "crash: capability of the wrong type"},
      {0x1002, "crash: capability permissions error"},
      {8, "Unhandled code"},
      {5, "Unhandled code"},
      {0xFFFFFFFFFFFFFFFF, "Unhandled code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ModelGate gate;
    EXPECT_EQ(ExitStatusOf([&] { check(c.code); }), c.code);
    EXPECT_EQ(gate.lines(), std::vector<std::string>{c.line});
  }
}

TEST(Crash, WritesTheTextUnchangedAndExitsWithTheCode) {
  ModelGate gate;
  EXPECT_EQ(ExitStatusOf([] { crash("abc", 3); }), 3u);
  EXPECT_EQ(gate.lines(), std::vector<std::string>{"abc"});
}

TEST(Dbgln, WritesOneLinePerCall) {
  ModelGate gate;
  dbgln("Unexpected init type {}, continuing.", 16);
  dbgln(vrnl::String("plain"));
  EXPECT_EQ(gate.lines(),
            (std::vector<std::string>{"Unexpected init type 16, continuing.",
                                      "plain"}));
  EXPECT_EQ(gate.calls().size(), 2u);
}

}  // namespace
