// The trace loop over a fake Target, for the races a whole run reaches only
// by chance: the image killed while its call is answered, the time limit,
// and interrupts while the image is held or mid-call.
#include "tracer/trace_loop.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "fake_target.h"
#include "tracer/debugger.h"
#include "tracer/tracer.h"
#include "ycall.h"

namespace yhost {
namespace {

// No such kernel call: the kernel model refuses it, and the image waits
// for that answer.
constexpr uint64_t kNoSuchCall = 0xdead;

struct LoopRun {
  RunResult result;
  int calls_seen = 0;  // through on_call
};

LoopRun RunLoop(FakeTarget& target, TraceOptions options = {}) {
  Result<ElfImage> elf = ElfImage::Read(TEST_IMAGE);
  EXPECT_TRUE(elf) << elf.error();
  Result<Kernel> kernel = Kernel::Create(Scenario{});
  EXPECT_TRUE(kernel) << kernel.error();
  LoopRun run;
  options.on_call = [&run](const CallRecord&) { ++run.calls_seen; };
  TraceLoop(*elf, nullptr, *kernel, target, options, run.result).Run();
  return run;
}

Stop CallStop() {
  Stop stop;
  stop.kind = Stop::Kind::kCall;
  stop.regs.rdi = kNoSuchCall;
  stop.regs.rsi = FakeUserSpace::kBase;
  return stop;
}

// A call the image never saw answered is not in the run; how the run ends
// depends on whether the image was killed or the answer failed otherwise.
TEST(TraceLoop, AnswerThatFailsEndsTheRunWithoutTheCall) {
  struct Case {
    bool killed;
    RunOutcome::Kind kind;
    int signal;
    const char* failure;
  };
  for (const Case& c : {Case{true, RunOutcome::Kind::kSignaled, SIGKILL, ""},
                        Case{false, RunOutcome::Kind::kFailed, 0, "refused"}}) {
    SCOPED_TRACE(c.killed ? "killed" : "refused");
    FakeTarget target;
    target.stops = {CallStop()};
    target.on_answer = [&target, &c]() -> Status {
      if (!c.killed) return Fail("refused");
      kill(target.child(), SIGKILL);
      target.killed = true;
      return Fail("No such process");
    };
    LoopRun run = RunLoop(target);
    EXPECT_EQ(run.result.outcome.kind, c.kind) << Describe(run.result.outcome);
    EXPECT_EQ(run.result.outcome.signal, c.signal);
    EXPECT_EQ(run.result.outcome.failure, c.failure);
    EXPECT_EQ(run.calls_seen, 0);
    EXPECT_TRUE(run.result.calls.empty());
  }
}

// The slots are read at the exit call in one read of the span they cover;
// where the span does not read whole, each slot that reads still counts.
TEST(TraceLoop, ExitReadsEverySlotThatCanBeRead) {
  Result<ElfImage> elf = ElfImage::Read(TEST_IMAGE);
  ASSERT_TRUE(elf) << elf.error();
  std::vector<uint64_t> addrs;
  for (const std::string& name : SlotSymbols()) {
    const ElfSymbol* symbol = elf->FindSymbol(name);
    ASSERT_TRUE(symbol) << name;
    addrs.push_back(symbol->value);
  }
  const uint64_t high = *std::max_element(addrs.begin(), addrs.end()) + 8;
  const uint64_t low = *std::min_element(addrs.begin(), addrs.end());
  ASSERT_GT(high - low, 8u) << "the slots share one word";
  // The image's memory ends after every slot, then inside the span.
  for (uint64_t end : {high, low + ((high - low) / 2 & ~uint64_t{7})}) {
    SCOPED_TRACE("memory up to " + std::to_string(end));
    FakeTarget target;
    target.memory = FakeUserSpace(end - FakeUserSpace::kBase);
    std::vector<std::pair<std::string, uint64_t>> readable;
    for (size_t i = 0; i < addrs.size(); ++i) {
      if (addrs[i] + 8 > end) continue;
      const uint64_t value = 100 + i;
      target.memory.Poke(addrs[i], &value, sizeof(value));
      readable.emplace_back(SlotSymbols()[i], value);
    }
    const YProcessExitReq exit{};
    target.memory.Poke(FakeUserSpace::kBase, &exit, sizeof(exit));
    Stop stop = CallStop();
    stop.regs.rdi = kYennorProcessExit;
    target.stops = {stop};
    LoopRun run = RunLoop(target);
    EXPECT_EQ(run.result.outcome.kind, RunOutcome::Kind::kExited)
        << Describe(run.result.outcome);
    EXPECT_EQ(run.result.symbols, readable);
  }
}

// The limit stops the image through its pidfd; the loop ends the run as
// timed out, with where the image stood.
TEST(TraceLoop, TimeLimitEndsTheRunWhereTheImageStood) {
  FakeTarget target;
  target.regs.rip = 0x401234;
  TraceOptions options;
  options.timeout_seconds = 0.05;
  LoopRun run = RunLoop(target, options);
  EXPECT_EQ(run.result.outcome.kind, RunOutcome::Kind::kTimedOut)
      << Describe(run.result.outcome);
  EXPECT_EQ(run.result.outcome.timeout_seconds, 0.05);
  ASSERT_TRUE(run.result.outcome.stop);
  EXPECT_EQ(run.result.outcome.stop->regs.rip, 0x401234u);
}

// Holds the image at its first stop, while `during` runs.
class HoldingDebugger : public Debugger {
 public:
  explicit HoldingDebugger(std::function<void()> during) : during_(during) {}
  Decision OnStop(Target&, int) override {
    ++stops;
    during_();
    return {};
  }
  void EndWaitsAt(Deadline&) override {}
  void OnEnd(const RunOutcome&) override {}
  int stops = 0;

 private:
  std::function<void()> during_;
};

// What went wrong, or empty: an interrupt is for the whole process, so
// each of these runs in a child of its own.
std::string InterruptedAsExpected(const LoopRun& run) {
  const RunOutcome& out = run.result.outcome;
  if (out.kind != RunOutcome::Kind::kFailed || out.interrupt != SIGINT ||
      out.failure != "interrupted by SIGINT")
    return "ended as: " + Describe(out);
  if (run.calls_seen != 0) return "a call the image never saw answered";
  return "";
}

void ExitWith(const std::string& problem) {
  std::cerr << problem;
  std::exit(problem.empty() ? 0 : 1);
}

// An interrupt while the debugger holds the image ends the run there: the
// image does not run on, and the run says where it stood.
TEST(TraceLoopDeathTest, InterruptWhileHeldEndsTheRunThere) {
  EXPECT_EXIT(
      {
        FakeTarget target;
        target.regs.rip = 0x401000;
        HoldingDebugger debugger([] { InterruptRun(SIGINT); });
        TraceOptions options;
        options.debugger = &debugger;
        LoopRun run = RunLoop(target, options);
        std::string problem = InterruptedAsExpected(run);
        if (problem.empty() && target.resumes != 0)
          problem = "the image ran on after the interrupt";
        if (problem.empty() && (!run.result.outcome.stop ||
                                run.result.outcome.stop->regs.rip != 0x401000))
          problem = "no stop where the image stood";
        ExitWith(problem);
      },
      ::testing::ExitedWithCode(0), "");
}

// A second interrupt kills the image outright while its call is answered:
// the run still ends as interrupted, not as killed, and without the call.
TEST(TraceLoopDeathTest, SecondInterruptMidCallStillEndsAsInterrupted) {
  EXPECT_EXIT(
      {
        FakeTarget target;
        target.stops = {CallStop()};
        target.on_answer = [&target]() -> Status {
          InterruptRun(SIGINT);
          InterruptRun(SIGINT);
          target.killed = true;
          if (!target.AwaitDeath()) ExitWith("the second interrupt spared it");
          return Fail("No such process");
        };
        ExitWith(InterruptedAsExpected(RunLoop(target)));
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace yhost
