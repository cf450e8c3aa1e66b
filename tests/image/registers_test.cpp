// Registers and the kernel's contract: the stand-in scrambles what the
// contract leaves free unless told to keep it, and the image's gate keeps
// for its caller what the C ABI asks it to.
#include <gtest/gtest.h>

#include "image_runner.h"

namespace yhost::testing {
namespace {

// register_mask's bits: rbx, rbp, rsp, r12, r13, r14, r15; the raw call's
// from bit 0, the gate's from bit 8.
constexpr uint64_t kRbx = 0x1, kRbp = 0x2, kRsp = 0x4, kR12 = 0x8, kR13 = 0x10,
                   kR14 = 0x20, kR15 = 0x40;
constexpr uint64_t kGate = 8;

TraceOptions Keeping(bool keep_registers) {
  TraceOptions options = TestOptions();
  options.keep_registers = keep_registers;
  return options;
}

uint64_t StatusOf(const std::string& image, bool keep_registers) {
  RunResult run = RunImageAt(image, DefaultScenario(), Keeping(keep_registers));
  EXPECT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  return run.outcome.status;
}

// The notify backend can set only rax at a call: it scrambles at entry
// alone, and a call keeps what the image had, as --keep-registers does.
bool ScramblesAfterCalls() { return TestBackend() == Backend::kPtrace; }

TEST(Registers, ACallChangesWhatTheContractLeavesFreeButNotRbpOrRsp) {
  uint64_t mask = StatusOf(IMAGE_PROBE_REGISTER_MASK, false) & 0xff;
  EXPECT_EQ(mask, ScramblesAfterCalls() ? kRbx | kR12 | kR13 | kR14 | kR15 : 0)
      << std::hex << mask;
  EXPECT_EQ(mask & (kRbp | kRsp), 0u) << std::hex << mask;
}

TEST(Registers, KeepingRegistersChangesNone) {
  EXPECT_EQ(StatusOf(IMAGE_PROBE_REGISTER_MASK, true), 0u);
}

TEST(Registers, TheGateKeepsRbxAndR12ToR15ForItsCaller) {
  uint64_t mask = StatusOf(IMAGE_PROBE_REGISTER_MASK, false) >> kGate;
  EXPECT_EQ(mask, 0u) << std::hex << mask;
}

// rax, rbx, rcx, rdx, rsi, rbp, r8-r15 at main's entry, one bit each.
TEST(Registers, EntryFillsAllButRdiAndRspWhenScrambling) {
  EXPECT_EQ(StatusOf(IMAGE_PROBE_ENTRY_REGISTERS, false), 0x3fffu);
  EXPECT_EQ(StatusOf(IMAGE_PROBE_ENTRY_REGISTERS, true), 0u);
}

// call_flags sets every status flag and DF before each of its calls and
// returns the flags seen set after some call (bits 0-11) and those seen
// clear after some call (bits 16-27). IF and the reserved bit 1 are always
// set in user mode.
TEST(Registers, ACallGivesTheStatusFlagsAFreshPatternAndClearsDF) {
  constexpr uint64_t kStatus = 0x8d5, kDirection = 0x400, kAlwaysSet = 0x202;
  const auto seen = [](uint64_t set, uint64_t clear) {
    return clear << 16 | set;
  };
  // Each status flag both set and clear over the calls, DF never set.
  const uint64_t kept = kStatus | kDirection | kAlwaysSet;
  EXPECT_EQ(StatusOf(IMAGE_PROBE_CALL_FLAGS, false),
            ScramblesAfterCalls()
                ? seen(kStatus | kAlwaysSet, 0xfff & ~kAlwaysSet)
                : seen(kept, 0xfff & ~kept));
  // As the image set them, after every call.
  EXPECT_EQ(StatusOf(IMAGE_PROBE_CALL_FLAGS, true), seen(kept, 0xfff & ~kept));
}

struct CommandCase {
  std::vector<std::string> args;
  std::string closing;
};

TEST(Registers, KeepRegistersOptionOfTheCommand) {
  const CommandCase cases[] = {
      {{IMAGE_PROBE_REGISTER_MASK},
       ScramblesAfterCalls() ? "yennor-run: exit status 121\n"
                             : "yennor-run: exit status 0\n"},
      {{"--keep-registers", IMAGE_PROBE_REGISTER_MASK},
       "yennor-run: exit status 0\n"},
  };
  for (const CommandCase& c : cases) {
    CommandResult run = RunCommand(c.args);
    EXPECT_EQ(run.out, "register mask\nregister mask\n");
    EXPECT_TRUE(run.err.ends_with(c.closing)) << run.err;
  }
}

}  // namespace
}  // namespace yhost::testing
