#include "fuzz/finding.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace yhost::fuzz {
namespace {

Observation Exited(uint64_t status, std::vector<std::string> lines = {}) {
  Observation seen;
  seen.outcome.kind = RunOutcome::Kind::kExited;
  seen.outcome.status = status;
  seen.lines = std::move(lines);
  return seen;
}

TEST(FindingOf, TellsFindingsFromOutcomes) {
  const FindingRules rules{{3, 0xBEEF}, 0x201000};
  Observation signaled;
  signaled.outcome.kind = RunOutcome::Kind::kSignaled;
  signaled.outcome.signal = SIGSEGV;
  signaled.outcome.fault_symbol = "boom+0x4";
  Observation crashed = Exited(7, {"no"});
  crashed.hits = {0x200000, 0x201000};
  Observation deadlocked;
  deadlocked.outcome.kind = RunOutcome::Kind::kDeadlocked;
  deadlocked.outcome.stop = StopReport{
      {},
      {{.pc = 1, .symbol = "SysCall1+0x9"}, {.pc = 2, .symbol = "Wait+0x10"}}};
  Observation timed_out;
  timed_out.outcome.kind = RunOutcome::Kind::kTimedOut;
  timed_out.outcome.stop = StopReport{{}, {{.pc = 3, .symbol = "Spin+0x2"}}};
  timed_out.unread_messages = kMaxCaseMessages;
  Observation cut_short = timed_out;
  cut_short.unread_messages = kMaxCaseMessages + 1;
  struct Case {
    const char* what;
    Observation seen;
    std::optional<Finding> finding;
  };
  const Case cases[] = {
      {"status 0", Exited(0), std::nullopt},
      {"an ordinary status", Exited(8), std::nullopt},
      {"a status of --fail-status", Exited(0xBEEF),
       Finding{"status-48879", ""}},
      {"check's line then its code",
       Exited(0x1000, {"crash: missing capability"}), Finding{"check", ""}},
      {"the same code without check's line", Exited(0x1000, {"other"}),
       std::nullopt},
      {"check's fallback for a code without text",
       Exited(2, {"Unhandled code"}), Finding{"check", ""}},
      {"crash's entry reached", crashed, Finding{"crash", ""}},
      {"a signal", signaled, Finding{"sigsegv", "boom+0x4"}},
      {"a deadlock, placed outside the gate", deadlocked,
       Finding{"deadlock", "Wait+0x10"}},
      {"a time-out, placed in its function, with what a case queues unread",
       timed_out, Finding{"timeout", "Spin"}},
      {"a time-out with more unread: a count at its limit cut short", cut_short,
       std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindingOf(c.seen, rules), c.finding) << c.what;
}

TEST(Finding, NameIsAFileNameWithoutSignatureOrClone) {
  EXPECT_EQ((Finding{"sigsegv", "boom+0x4"}).Name(), "sigsegv-boom+0x4");
  EXPECT_EQ((Finding{"sigill",
                     "(anonymous namespace)::Exit(unsigned long) [clone "
                     ".llvm.2768]+0x9"})
                .Name(),
            "sigill-Exit+0x9");
  EXPECT_EQ((Finding{"timeout", "a/b c"}).Name(), "timeout-a_b_c");
  EXPECT_EQ((Finding{"check", ""}).Name(), "check");
}

}  // namespace
}  // namespace yhost::fuzz
