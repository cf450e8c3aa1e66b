// Runs that end other than by the exit call: a fault, the time limit, a
// receive nothing can answer, an image that cannot run at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "image_runner.h"
#include "run/exit_code.h"

namespace yhost::testing {
namespace {

TEST(Endings, NullWriteIsReportedWithAddressAndSymbol) {
  RunResult run = RunImageAt(IMAGE_PROBE_NULL_WRITE);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kSignaled)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.signal, SIGSEGV);
  EXPECT_EQ(run.outcome.fault_address, 0u);
  EXPECT_TRUE(run.outcome.fault_symbol.starts_with("WriteThroughNull+0x"))
      << run.outcome.fault_symbol;
  EXPECT_EQ(ExitCode(run.outcome), 3);
  EXPECT_TRUE(run.calls.empty());
  // The faulting line, the line of the call to it in main, then _start.
  ASSERT_TRUE(run.outcome.stop);
  const std::vector<StopFrame>& frames = run.outcome.stop->frames;
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].pc, run.outcome.fault_ip);
  EXPECT_EQ(run.outcome.stop->regs.rip, run.outcome.fault_ip);
  struct Expected {
    const char* function;
    const char* file;
    uint32_t line;
  };
  const Expected expected[] = {
      {"WriteThroughNull", "/probes/null_write.cpp", 9},
      {"main", "/probes/null_write.cpp", 13},
      {"", "/crt0/crt0.S", 0}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].function, expected[i].function) << i;
    EXPECT_TRUE(frames[i].file.ends_with(expected[i].file)) << frames[i].file;
    // 0: any line (crt0's call to main)
    if (expected[i].line != 0) EXPECT_EQ(frames[i].line, expected[i].line) << i;
    EXPECT_NE(frames[i].line, 0u) << i;
    EXPECT_FALSE(frames[i].inlined) << i;
  }
}

// Without DWARF the frames still come, from the frame pointers, named by
// the symbol table alone.
TEST(Endings, AnImageWithoutDebugInformationStillHasItsFrames) {
  const std::string stripped = TempPath("null_write_stripped");
  ASSERT_EQ(std::system(("llvm-objcopy --strip-debug " +
                         std::string(IMAGE_PROBE_NULL_WRITE) + " " + stripped)
                            .c_str()),
            0);
  RunResult run = RunImageAt(stripped);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kSignaled)
      << Describe(run.outcome);
  ASSERT_TRUE(run.outcome.stop);
  const std::vector<StopFrame>& frames = run.outcome.stop->frames;
  ASSERT_EQ(frames.size(), 3u);
  const char* symbols[] = {"WriteThroughNull+0x", "main+0x", "_start+0x"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(frames[i].symbol.starts_with(symbols[i])) << frames[i].symbol;
    EXPECT_EQ(frames[i].file, "") << i;
    EXPECT_EQ(frames[i].function, "") << i;
  }
  EXPECT_TRUE(Describe(run.outcome)
                  .ends_with("(" + frames[0].symbol + "), fault address 0x0"))
      << Describe(run.outcome);
}

TEST(Endings, EndlessLoopEndsAtTheTimeLimit) {
  TraceOptions options = TestOptions();
  options.timeout_seconds = 0.5;
  RunResult run = RunImageAt(IMAGE_PROBE_SPIN, DefaultScenario(), options);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kTimedOut)
      << Describe(run.outcome);
  EXPECT_TRUE(Describe(run.outcome).starts_with("timed out after 0.5 s, at 0x"))
      << Describe(run.outcome);
  EXPECT_EQ(ExitCode(run.outcome), 3);
  // Stopped where it spins, in main, called from _start.
  ASSERT_TRUE(run.outcome.stop);
  const std::vector<StopFrame>& frames = run.outcome.stop->frames;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].function, "main");
  EXPECT_TRUE(frames[0].file.ends_with("/probes/spin.cpp")) << frames[0].file;
  EXPECT_EQ(frames[0].line, 5u);
  EXPECT_EQ(frames[0].pc, run.outcome.stop->regs.rip);
  EXPECT_TRUE(frames[1].symbol.starts_with("_start+")) << frames[1].symbol;
  EXPECT_TRUE(frames[1].file.ends_with("/crt0/crt0.S")) << frames[1].file;
}

// The DWARF of the frames is read only at the ending, but from the file
// that started: an image rebuilt (here: stripped) while it ran still has
// the lines of the code that ran.
TEST(Endings, FramesKeepTheLinesOfTheImageThatRanThoughItsFileIsReplaced) {
  const std::string image = TempPath("announce_then_spin");
  const std::string stripped = TempPath("announce_then_spin_stripped");
  ASSERT_EQ(std::system(("cp " + std::string(IMAGE_PROBE_ANNOUNCE_THEN_SPIN) +
                         " " + image + " && llvm-objcopy --strip-debug " +
                         image + " " + stripped)
                            .c_str()),
            0);
  TraceOptions options = TestOptions();
  options.timeout_seconds = 0.5;
  bool replaced = false;
  options.on_call = [&](const CallRecord&) {
    replaced = std::rename(stripped.c_str(), image.c_str()) == 0;
  };
  RunResult run = RunImageAt(image, DefaultScenario(), options);
  ASSERT_TRUE(replaced);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kTimedOut)
      << Describe(run.outcome);
  ASSERT_TRUE(run.outcome.stop);
  const std::vector<StopFrame>& frames = run.outcome.stop->frames;
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].function, "main");
  EXPECT_TRUE(frames[0].file.ends_with("/probes/announce_then_spin.cpp"))
      << frames[0].file;
  EXPECT_EQ(frames[0].line, 6u);
}

// The time limit killing the image while the stand-in drives it (setting
// its registers at the start, making a Linux call for it for the stack
// window or a Map) is a time-out like any other, not a failure of the
// stand-in. Limits from none at all upwards spread the kills over all of
// those moments; many of these runs land in one of them.
TEST(Endings, TimeLimitDuringACallMadeForTheImageIsATimeOut) {
  for (double seconds : {0.0, 0.001, 0.002, 0.005, 0.01, 0.02}) {
    for (int i = 0; i < 10; ++i) {
      TraceOptions options = TestOptions();
      options.timeout_seconds = seconds;
      RunResult run = RunImageAt(IMAGE_PROBE_MAP_FOREVER,
                                 MessagesOfTypes({0x40000001}), options);
      EXPECT_EQ(run.outcome.kind, RunOutcome::Kind::kTimedOut)
          << seconds << " s, run " << i << ": " << Describe(run.outcome);
    }
  }
}

// A debug call whose answer the image never got, killed by the time limit
// while it was serviced, is left out of the calls and the live output; its
// line must be left out of the lines as well, or the report would hold a
// line no recorded call wrote.
TEST(Endings, TimeLimitKeepsLinesAndDebugCallsTogether) {
  for (double seconds : {0.001, 0.002, 0.005, 0.01}) {
    for (int i = 0; i < 15; ++i) {
      TraceOptions options = TestOptions();
      options.timeout_seconds = seconds;
      RunResult run =
          RunImageAt(IMAGE_PROBE_DEBUG_FOREVER, Scenario{}, options);
      ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kTimedOut)
          << Describe(run.outcome);
      EXPECT_EQ(run.lines.size(), run.calls.size())
          << seconds << " s, run " << i;
    }
  }
}

// Likewise a poll that took a message off the port but was killed before
// the image had it: the message still counts as unread, so the polls that
// were recorded and the messages left add up to those queued.
TEST(Endings, TimeLimitKeepsUnreadMessagesAndPollsTogether) {
  constexpr uint64_t kQueued = 20000;
  const Scenario scenario =
      MessagesOfTypes(std::vector<uint64_t>(kQueued, 0x40000000));
  for (double seconds : {0.001, 0.002, 0.005, 0.01}) {
    for (int i = 0; i < 15; ++i) {
      TraceOptions options = TestOptions();
      options.timeout_seconds = seconds;
      RunResult run = RunImageAt(IMAGE_CORVANE, scenario, options);
      ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kTimedOut)
          << Describe(run.outcome);
      EXPECT_EQ(run.calls.size() + run.unread_messages, kQueued)
          << seconds << " s, run " << i;
    }
  }
}

// An interrupt that comes before the image's first instruction kills it
// at once; the run says it was interrupted, not that ptrace failed. The
// interrupt stays set for the process, so the run is made in a child.
TEST(Endings, InterruptBeforeTheFirstInstructionIsReported) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    InterruptRun(SIGINT);
    std::string text = Describe(RunImageAt(IMAGE_PROBE_SPIN).outcome);
    _exit(write(fds[1], text.data(), text.size()) ==
                  static_cast<ssize_t>(text.size())
              ? 0
              : 1);
  }
  close(fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof(buffer))) > 0;)
    text.append(buffer, got);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text, "failed: interrupted by SIGINT");
}

TEST(Endings, ReceiveNothingCanAnswerIsADeadlock) {
  RunResult run = RunImageAt(IMAGE_PROBE_RECV_FOREVER, Scenario{});
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kDeadlocked)
      << Describe(run.outcome);
  EXPECT_NE(Describe(run.outcome).find("YPortRecv"), std::string::npos)
      << Describe(run.outcome);
  // The wait is in the gate, where the `syscall` instruction is; the frames
  // go on through the call layer's inlined wrapper to the line of main
  // that made the call.
  EXPECT_TRUE(run.outcome.fault_symbol.starts_with("SysCall1+"))
      << run.outcome.fault_symbol;
  ASSERT_TRUE(run.outcome.stop);
  const std::vector<StopFrame>& frames = run.outcome.stop->frames;
  ASSERT_GE(frames.size(), 3u);
  EXPECT_TRUE(frames[0].symbol.starts_with("SysCall1")) << frames[0].symbol;
  EXPECT_EQ(frames[1].function, "YPortRecv");
  EXPECT_TRUE(frames[1].inlined);
  EXPECT_EQ(frames[2].function, "main");
  EXPECT_TRUE(frames[2].file.ends_with("/probes/recv_forever.cpp"))
      << frames[2].file;
  EXPECT_EQ(frames[2].line, 9u);
  EXPECT_EQ(frames[1].pc, frames[2].pc);
  EXPECT_NE(Describe(run.outcome).find("recv_forever.cpp:9)"),
            std::string::npos)
      << Describe(run.outcome);
  EXPECT_EQ(ExitCode(run.outcome), 3);
  ASSERT_EQ(run.calls.size(), 1u);
  EXPECT_EQ(run.calls[0].number, 0x52u);
}

// With a message queued the same receive is answered at once.
TEST(Endings, ReceiveWithAMessageQueuedReturns) {
  RunResult run =
      RunImageAt(IMAGE_PROBE_RECV_FOREVER, MessagesOfTypes({0x41000000}));
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 0u);
}

TEST(Endings, ImagesThatCannotRunAreFailures) {
  std::string text = TempPath("text");
  std::ofstream(text) << "not an image\n";
  const std::string paths[] = {text, TempPath("missing"), "/"};
  for (const std::string& path : paths) {
    RunResult run = RunImageAt(path);
    EXPECT_EQ(run.outcome.kind, RunOutcome::Kind::kFailed) << path;
    EXPECT_NE(run.outcome.failure.find(path), std::string::npos)
        << run.outcome.failure;
    EXPECT_EQ(ExitCode(run.outcome), 4);
  }
}

// Valid as ELF, refused by execve: the failure says why.
TEST(Endings, ImageThatCannotBeExecutedIsAFailure) {
  std::string copy = TempPath("not_executable");
  std::ofstream(copy, std::ios::binary) << ReadFile(IMAGE_PROBE_EXIT_STATUS);
  ASSERT_EQ(chmod(copy.c_str(), 0644), 0);
  RunResult run = RunImageAt(copy);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kFailed);
  EXPECT_EQ(run.outcome.failure,
            "cannot execute " + copy + ": Permission denied");
}

}  // namespace
}  // namespace yhost::testing
