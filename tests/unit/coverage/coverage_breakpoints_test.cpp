// A coverage run's one-shot breakpoints on a fake Target: each traps once,
// then the image runs its own code; a trap that is not one of them is the
// image's.
#include <gtest/gtest.h>
#include <signal.h>

#include "../tracer/fake_target.h"
#include "coverage/coverage_run.h"

namespace yhost {
namespace {

constexpr uint64_t kBase = FakeTarget::kImageBase;
constexpr char kInt3 = '\xcc';
constexpr int kFirstStop = 0;

// Four points in one file: a.cpp's line 1 at two addresses, line 2 at one,
// and function f, declared on line 1, entered at the first.
CodePoints FourPoints() {
  CodePoints points;
  points.files = {"/src/a.cpp"};
  points.lines = {{0, 1}, {0, 2}, {0, 3}};
  points.functions = {{"f", 0, 1}};
  points.points = {{kBase + 0x01, {0}, 0},
                   {kBase + 0x05, {0}},
                   {kBase + 0x40, {1}},
                   {kBase + 0x80, {2}}};
  return points;
}

struct CoverageBreakpoints : testing::Test {
  CoverageBreakpoints() : run(FourPoints()) {
    for (size_t i = 0; i < target.image.size(); ++i)
      target.image[i] = static_cast<char>(i * 7 + 1);
    original = target.image;
  }

  // The image traps with rip at `rip`; what the coverage run says to do.
  Debugger::Decision TrapAt(uint64_t rip) {
    Stop trap;
    trap.kind = Stop::Kind::kTrap;
    trap.signal = SIGTRAP;
    target.stops.push_back(trap);
    target.regs.rip = rip;
    EXPECT_TRUE(target.Resume(Target::Motion::kRun));
    return run.OnStop(target, SIGTRAP);
  }

  std::map<uint32_t, uint64_t> Lines() const {
    return run.Counts().files().at("/src/a.cpp").lines;
  }

  FakeTarget target;
  CoverageRun run;
  std::string original;
};

TEST_F(CoverageBreakpoints, EachTrapsOnceThenTheImageRunsItsOwnCode) {
  run.OnStop(target, kFirstStop);
  ASSERT_EQ(run.failure(), "");
  for (uint64_t addr : {0x01, 0x05, 0x40, 0x80})
    EXPECT_EQ(target.image[addr], kInt3) << addr;
  EXPECT_EQ(target.image[0x02], original[0x02]);

  Debugger::Decision hit = TrapAt(kBase + 0x02);
  EXPECT_EQ(hit.signal, 0);
  EXPECT_EQ(target.regs.rip, kBase + 0x01);
  EXPECT_EQ(target.image[0x01], original[0x01]);
  // Line 1 has run: its other point is taken out without a trap.
  EXPECT_EQ(target.image[0x05], original[0x05]);
  EXPECT_EQ(target.image[0x40], kInt3);

  // Once out, a trap there is the image's, as is one between points.
  EXPECT_EQ(TrapAt(kBase + 0x02).signal, SIGTRAP);
  EXPECT_EQ(TrapAt(kBase + 0x42).signal, SIGTRAP);
  EXPECT_EQ(Lines(), (std::map<uint32_t, uint64_t>{{1, 1}, {2, 0}, {3, 0}}));
  EXPECT_EQ(run.Counts().files().at("/src/a.cpp").functions.at("f").runs, 1u);

  // What never ran reads as the image's own code.
  std::string seen(original.size(), '\0');
  target.ReadMemory(kBase, seen.data(), seen.size());
  EXPECT_EQ(seen, original);
}

// An int3 of the image's own at a point: the line ran, and the image still
// gets its trap once the breakpoint is out.
TEST_F(CoverageBreakpoints, TheImagesOwnTrapAtAPointStillReachesIt) {
  target.image[0x40] = kInt3;
  run.OnStop(target, kFirstStop);
  EXPECT_EQ(TrapAt(kBase + 0x41).signal, 0);
  EXPECT_EQ(target.image[0x40], kInt3);
  EXPECT_EQ(TrapAt(kBase + 0x41).signal, SIGTRAP);
  EXPECT_EQ(Lines()[2], 1u);
}

// The four points as one straight-line block: watched at its first and
// last point, and a run ending inside it counts its lines up to where the
// image stood, the line of a faulting instruction included, that of the
// next instruction to run not.
TEST(CoverageBlocks, ABlockIsWatchedAtItsEndsAndCountedUpToTheEnd) {
  struct Case {
    const char* what;
    RunOutcome::Kind kind;
    int signal;
    uint64_t rip;  // 0: reached the block's last point
    std::map<uint32_t, uint64_t> lines;
  };
  const Case kCases[] = {
      {"completed", RunOutcome::Kind::kExited, 0, 0, {{1, 1}, {2, 1}, {3, 1}}},
      {"timed out before line 2",
       RunOutcome::Kind::kTimedOut,
       0,
       0x40,
       {{1, 1}, {2, 0}, {3, 0}}},
      {"timed out inside line 2",
       RunOutcome::Kind::kTimedOut,
       0,
       0x41,
       {{1, 1}, {2, 1}, {3, 0}}},
      {"faulted at line 2",
       RunOutcome::Kind::kSignaled,
       SIGSEGV,
       0x40,
       {{1, 1}, {2, 1}, {3, 0}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CodePoints points = FourPoints();
    points.blocks = {{kBase, kBase + 0x90}};
    CoverageRun run(std::move(points));
    FakeTarget target;
    const std::string original = target.image;
    run.OnStop(target, kFirstStop);
    EXPECT_EQ(target.image[0x01], kInt3);
    EXPECT_EQ(target.image[0x05], original[0x05]);
    EXPECT_EQ(target.image[0x40], original[0x40]);
    EXPECT_EQ(target.image[0x80], kInt3);
    for (uint64_t trap : {uint64_t{0x02}, c.rip ? 0 : uint64_t{0x81}}) {
      if (!trap) continue;
      Stop stop;
      stop.kind = Stop::Kind::kTrap;
      stop.signal = SIGTRAP;
      target.stops.push_back(stop);
      target.regs.rip = kBase + trap;
      ASSERT_TRUE(target.Resume(Target::Motion::kRun));
      EXPECT_EQ(run.OnStop(target, SIGTRAP).signal, 0);
    }
    RunOutcome outcome;
    outcome.kind = c.kind;
    outcome.signal = c.signal;
    outcome.stop = StopReport{};
    outcome.stop->regs.rip = c.rip ? kBase + c.rip : kBase + 0x90;
    run.OnEnd(outcome);
    EXPECT_EQ(run.Counts().files().at("/src/a.cpp").lines, c.lines);
  }
}

// The four points as a block that ends in a `syscall` at its last point:
// no breakpoint watches it, a call through that `syscall` counts it whole,
// and a run that ends inside it counts its lines up to where the image
// stood. Two such bytes that are not the last point's instruction leave
// the block watched.
TEST(CoverageBlocks, ABlockEndedByItsKernelCallIsCountedByTheCall) {
  struct Case {
    const char* what;
    uint64_t end;       // of the block's code
    uint64_t call_rip;  // 0: no call
    RunOutcome::Kind kind;
    int signal;
    uint64_t end_rip;
    std::map<uint32_t, uint64_t> lines;
  };
  const Case kCases[] = {
      {"called",
       0x82,
       0x82,
       RunOutcome::Kind::kExited,
       0,
       0x90,
       {{1, 1}, {2, 1}, {3, 1}}},
      {"faulted at line 2 before the call",
       0x82,
       0,
       RunOutcome::Kind::kSignaled,
       SIGSEGV,
       0x40,
       {{1, 1}, {2, 1}, {3, 0}}},
      {"timed out at its start",
       0x82,
       0,
       RunOutcome::Kind::kTimedOut,
       0,
       0x01,
       {{1, 0}, {2, 0}, {3, 0}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CodePoints points = FourPoints();
    points.blocks = {{kBase, kBase + c.end}};
    CoverageRun run(std::move(points));
    FakeTarget target;
    target.image[0x80] = '\x0f';
    target.image[0x81] = '\x05';
    const std::string original = target.image;
    run.OnStop(target, kFirstStop);
    EXPECT_EQ(target.image, original);
    if (c.call_rip) run.OnCall(target, kBase + c.call_rip);
    RunOutcome outcome;
    outcome.kind = c.kind;
    outcome.signal = c.signal;
    outcome.stop = StopReport{};
    outcome.stop->regs.rip = kBase + c.end_rip;
    run.OnEnd(outcome);
    EXPECT_EQ(run.Counts().files().at("/src/a.cpp").lines, c.lines);
  }
  // A `syscall` one byte past the last point's instruction, and other bytes
  // there.
  for (const auto& [end, at] : {std::pair{0x83, 0x81}, std::pair{0x82, 0x7e}}) {
    CodePoints points = FourPoints();
    points.blocks = {{kBase, kBase + end}};
    CoverageRun run(std::move(points));
    FakeTarget target;
    target.image[at] = '\x0f';
    target.image[at + 1] = '\x05';
    run.OnStop(target, kFirstStop);
    EXPECT_EQ(target.image[0x01], kInt3) << end;
    EXPECT_EQ(target.image[0x80], kInt3) << end;
  }
}

// Code it cannot reach: the run goes on uncovered, none set, and says why.
TEST_F(CoverageBreakpoints, UnreachableCodeLeavesTheImageAsItWas) {
  CodePoints points = FourPoints();
  points.points.push_back({kBase + 0x100000, {2}});
  CoverageRun far(std::move(points));
  EXPECT_EQ(far.OnStop(target, kFirstStop).signal, 0);
  EXPECT_NE(far.failure().find("0x500000"), std::string::npos) << far.failure();
  EXPECT_EQ(target.image, original);
}

}  // namespace
}  // namespace yhost
