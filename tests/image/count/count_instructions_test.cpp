// Exact counts: instructions by single-stepping (probes of known length,
// the same count on every run, with every ending) and corvane's kernel
// calls for runs of known and unexpected-type messages.
#include <gtest/gtest.h>
#include <signal.h>

#include <numeric>

#include "elf/elf_image.h"
#include "image_runner.h"
#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost::testing {
namespace {

constexpr uint64_t kSelfProc = 0x40000000;
constexpr uint64_t kSelfVmas = 0x40000001;

TraceOptions Counting() {
  TraceOptions options = TestOptions();
  options.count_instructions = true;
  return options;
}

RunResult Count(const std::string& image,
                const Scenario& scenario = DefaultScenario()) {
  return RunImageAt(image, scenario, Counting());
}

std::vector<uint64_t> PerCall(const RunResult& run) {
  std::vector<uint64_t> counts;
  for (const CallSummary& call : run.calls) counts.push_back(call.instructions);
  return counts;
}

uint64_t CallsOf(const RunResult& run, uint64_t number) {
  return std::count_if(
      run.calls.begin(), run.calls.end(),
      [number](const CallSummary& c) { return c.number == number; });
}

// The vmas capability, then `unexpected` messages of type 7.
Scenario LinesAfterVmas(int unexpected) {
  std::vector<uint64_t> types(unexpected + 1, 7);
  types[0] = kSelfVmas;
  return MessagesOfTypes(types);
}

// _start's call, main's five instructions (the status into rax and the
// return inside its frame pointer's push, mov and pop), the call to _exit
// and its four (the exit's `syscall` included).
TEST(CountInstructions, MainReturningAConstantTakesEleven) {
  RunResult run = Count(IMAGE_PROBE_RETURNS_CONSTANT);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 7u);
  ASSERT_TRUE(run.instructions.has_value());
  EXPECT_EQ(*run.instructions, 11u);
  EXPECT_EQ(PerCall(run), (std::vector<uint64_t>{11}));
}

// Up to the first call: _start's call and main's three. Then main's other
// six with `rep stosb` stepping five times, and the exit path's five. The
// stack window is set up at the first call, and none of that is counted.
TEST(CountInstructions, RepCountsEachIterationAndCallsSplitTheCount) {
  RunResult run = Count(IMAGE_PROBE_KNOWN_STEPS, Scenario{});
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 7u);
  ASSERT_EQ(run.calls.size(), 2u);
  EXPECT_EQ(run.calls[0].result, vrnl::UNIMPLEMENTED);
  EXPECT_EQ(PerCall(run), (std::vector<uint64_t>{4, 15}));
  EXPECT_EQ(run.instructions, 19u);
}

TEST(CountInstructions, UncountedRunsCarryNoCounts) {
  RunResult run = RunImageAt(IMAGE_PROBE_KNOWN_STEPS, Scenario{});
  EXPECT_FALSE(run.instructions.has_value());
  EXPECT_EQ(PerCall(run), (std::vector<uint64_t>{0, 0}));
}

// The default run and one that maps the heap (three lines) each count the
// same on two runs; the calls' counts add up to the total.
TEST(CountInstructions, SameImageAndScenarioCountTheSame) {
  for (const Scenario& scenario : {DefaultScenario(), LinesAfterVmas(3)}) {
    RunResult first = Count(IMAGE_CORVANE, scenario);
    RunResult second = Count(IMAGE_CORVANE, scenario);
    ASSERT_EQ(first.outcome.kind, RunOutcome::Kind::kExited)
        << Describe(first.outcome);
    ASSERT_TRUE(first.instructions.has_value());
    EXPECT_GT(*first.instructions, 0u);
    EXPECT_EQ(first.instructions, second.instructions);
    EXPECT_EQ(PerCall(first), PerCall(second));
    std::vector<uint64_t> counts = PerCall(first);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), uint64_t{0}),
              *first.instructions);
  }
}

// Single-stepping changes nothing the image sees.
TEST(CountInstructions, CountedRunMatchesUncountedRun) {
  Scenario scenario = LinesAfterVmas(3);
  RunResult counted = Count(IMAGE_CORVANE, scenario);
  RunResult plain = RunImageAt(IMAGE_CORVANE, scenario);
  EXPECT_EQ(Describe(counted.outcome), Describe(plain.outcome));
  EXPECT_EQ(counted.lines, plain.lines);
  EXPECT_EQ(counted.symbols, plain.symbols);
  ASSERT_EQ(counted.calls.size(), plain.calls.size());
  for (size_t i = 0; i < plain.calls.size(); ++i) {
    EXPECT_EQ(counted.calls[i].number, plain.calls[i].number) << i;
    EXPECT_EQ(counted.calls[i].result, plain.calls[i].result) << i;
  }
}

TEST(CountInstructions, FaultAndDeadlockCountTheSameEachRun) {
  struct Case {
    const char* image;
    RunOutcome::Kind kind;
  };
  for (const Case& c :
       {Case{IMAGE_PROBE_NULL_WRITE, RunOutcome::Kind::kSignaled},
        Case{IMAGE_PROBE_RECV_FOREVER, RunOutcome::Kind::kDeadlocked}}) {
    RunResult first = Count(c.image, Scenario{});
    RunResult second = Count(c.image, Scenario{});
    ASSERT_EQ(first.outcome.kind, c.kind) << Describe(first.outcome);
    EXPECT_EQ(Describe(first.outcome), Describe(second.outcome));
    ASSERT_TRUE(first.instructions.has_value()) << c.image;
    EXPECT_GT(*first.instructions, 0u);
    EXPECT_EQ(first.instructions, second.instructions) << c.image;
  }
}

TEST(CountInstructions, TimeOutStillReportsTheCount) {
  TraceOptions options = Counting();
  options.timeout_seconds = 0.3;
  RunResult run = RunImageAt(IMAGE_PROBE_SPIN, Scenario{}, options);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kTimedOut)
      << Describe(run.outcome);
  ASSERT_TRUE(run.instructions.has_value());
  EXPECT_GT(*run.instructions, 100u);
}

// Single-stepping, the image is stopped nearly all the time, so the time
// limit's kill lands while the stand-in asks about a step's trap as often
// as anywhere: that is a time-out still, not a SIGTRAP that ended it.
TEST(CountInstructions, TimeLimitWhileSteppingIsATimeOut) {
  TraceOptions options = Counting();
  options.timeout_seconds = 0.005;
  for (int i = 0; i < 100; ++i) {
    RunResult run = RunImageAt(IMAGE_PROBE_SPIN, Scenario{}, options);
    EXPECT_EQ(run.outcome.kind, RunOutcome::Kind::kTimedOut)
        << "run " << i << ": " << Describe(run.outcome);
  }
}

// A breakpoint's SIGTRAP is the image's own, not a step: it ends the run.
TEST(CountInstructions, BreakpointEndsTheRunCountedOrNot) {
  for (const TraceOptions& options : {TestOptions(), Counting()}) {
    RunResult run = RunImageAt(IMAGE_PROBE_BREAKPOINT, Scenario{}, options);
    ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kSignaled)
        << Describe(run.outcome);
    EXPECT_EQ(run.outcome.signal, SIGTRAP);
  }
}

// The image's own traps, its trap flag (set by popf) and `int1`, trap as
// they would uncounted, where the stepper must not take them for its own:
// both runs end with SIGTRAP at the same instruction.
TEST(CountInstructions, TrapsOfTheImageEndTheRunCountedOrNot) {
  for (const char* image : {IMAGE_PROBE_TRAP_FLAG, IMAGE_PROBE_ICEBP}) {
    Result<ElfImage> elf = ElfImage::Read(image);
    ASSERT_TRUE(elf) << elf.error();
    const ElfSymbol* trapped = elf->FindSymbol("trapped_here");
    ASSERT_NE(trapped, nullptr) << image;
    for (const TraceOptions& options : {TestOptions(), Counting()}) {
      RunResult run = RunImageAt(image, Scenario{}, options);
      const std::string shown = std::string(image) + ", counted " +
                                std::to_string(options.count_instructions);
      ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kSignaled)
          << shown << ": " << Describe(run.outcome);
      EXPECT_EQ(run.outcome.signal, SIGTRAP) << shown;
      EXPECT_EQ(run.outcome.fault_ip, trapped->value) << shown;
    }
  }
}

// N known messages: N polls that find one, one that finds the port empty,
// and the exit.
TEST(KernelCalls, KnownMessagesTakeNPlusTwo) {
  constexpr int kN = 1000;
  RunResult run = RunImageAt(
      IMAGE_CORVANE, MessagesOfTypes(std::vector<uint64_t>(kN, kSelfProc)));
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 0u);
  EXPECT_EQ(run.calls.size(), kN + 2u);
  EXPECT_EQ(CallsOf(run, kYennorPortPoll), kN + 1u);
}

// M lines after the vmas capability: one create and one map for the heap,
// and one debug call per line, beyond the polls and the exit.
TEST(KernelCalls, UnexpectedLinesTakeMPlusTwoMore) {
  constexpr int kM = 100;
  RunResult run = RunImageAt(IMAGE_CORVANE, LinesAfterVmas(kM));
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.lines.size(), size_t{kM});
  const uint64_t messages = kM + 1;
  EXPECT_EQ(run.calls.size() - (messages + 2), kM + 2u);
  EXPECT_EQ(CallsOf(run, kYennorMemoryObjectCreate), 1u);
  EXPECT_EQ(CallsOf(run, kYennorAddressSpaceMap), 1u);
  EXPECT_EQ(CallsOf(run, kYennorDebug), uint64_t{kM});
  EXPECT_EQ(CallsOf(run, kYennorPortPoll), messages + 1);
}

}  // namespace
}  // namespace yhost::testing
