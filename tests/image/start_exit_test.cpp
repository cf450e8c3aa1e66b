// Start-up and exit: main's argument and status pass through unchanged, and
// nothing runs after the exit call.
#include <gtest/gtest.h>

#include "image_runner.h"
#include "kernel/kernel.h"
#include "run/exit_code.h"

namespace yhost::testing {
namespace {

TEST(StartExit, StatusIsMainsReturnValue) {
  RunResult run = RunImageAt(IMAGE_PROBE_EXIT_STATUS);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 48879u);
  EXPECT_EQ(Describe(run.outcome), "exit status 48879");
  EXPECT_EQ(ExitCode(run.outcome), 1);
}

TEST(StartExit, StatusKeepsAll64Bits) {
  RunResult run = RunImageAt(IMAGE_PROBE_EXIT_TOP_BIT);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 0x8000000000000001u);
  EXPECT_EQ(Describe(run.outcome), "exit status 9223372036854775809");
}

TEST(StartExit, ProgramExitsWithZero) {
  RunResult run = RunImageAt(IMAGE_CORVANE);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 0u);
  EXPECT_EQ(ExitCode(run.outcome), 0);
}

Scenario PinnedFirst(uint64_t handle) {
  Scenario scenario = MessagesOfTypes({0x40000000});
  scenario.messages[0].caps[0].pinned = handle;
  return scenario;
}

// The init port's handle moves with the scenario; main must see exactly
// the one the kernel chose, whatever it is.
TEST(StartExit, MainReceivesTheInitPortBitForBit) {
  const Scenario scenarios[] = {DefaultScenario(), Scenario{}, PinnedFirst(1),
                                PinnedFirst(2)};
  for (const Scenario& scenario : scenarios) {
    Result<Kernel> kernel = Kernel::Create(scenario);
    ASSERT_TRUE(kernel) << kernel.error();
    uint64_t expected = kernel->init_port();
    RunResult run = RunImageAt(IMAGE_PROBE_ECHO_INIT_PORT, scenario);
    ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
        << Describe(run.outcome);
    EXPECT_NE(run.outcome.status, 0u);
    EXPECT_EQ(run.outcome.status, expected);
  }
}

TEST(StartExit, NothingRunsAfterTheExitCall) {
  RunResult run = RunImageAt(IMAGE_PROBE_EXIT_THEN_WRITE);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 7u);
  EXPECT_TRUE(run.lines.empty());
  ASSERT_EQ(run.calls.size(), 1u);
  EXPECT_EQ(run.calls[0].number, 1u);
  EXPECT_EQ(run.calls[0].result, 7u);
}

// The slots are read from the image's memory at the exit call; a probe
// without them reports none.
TEST(StartExit, SlotsAreReadOnlyWhereTheImageDefinesThem) {
  TraceOptions options = TestOptions();
  options.read_symbols = {"main", "gNoSuchSymbol"};
  RunResult run =
      RunImageAt(IMAGE_PROBE_EXIT_STATUS, DefaultScenario(), options);
  ASSERT_EQ(run.symbols.size(), 1u);
  EXPECT_EQ(run.symbols[0].first, "main");
  RunResult probe = RunImageAt(IMAGE_PROBE_EXIT_STATUS);
  EXPECT_TRUE(probe.symbols.empty());
}

}  // namespace
}  // namespace yhost::testing
