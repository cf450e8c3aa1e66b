// yennor-run's tracing options: -o, -e trace=, -e inject=, -c, -s, and the
// lines that say why a run failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "image_runner.h"

namespace yhost::testing {
namespace {

int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + 1))
    ++n;
  return n;
}

// The map_memory probe with its address space: poll, create, map, exit.
const std::vector<std::string> kMapRun = {"-m", "0x40000001:vmas",
                                          IMAGE_PROBE_MAP_MEMORY};

std::vector<std::string> With(std::vector<std::string> options,
                              const std::vector<std::string>& run = kMapRun) {
  options.insert(options.end(), run.begin(), run.end());
  return options;
}

TEST(TraceOptions, OutputFileTakesTheTraceAndStderrKeepsTheClosingLine) {
  const std::string file = TempPath("trace.txt");
  CommandResult run = RunCommand(With({"-o", file}));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "yennor-run: exit status 0\n");
  const std::string trace = ReadFile(file);
  EXPECT_TRUE(trace.starts_with("YPortPoll(")) << trace;
  EXPECT_TRUE(
      trace.ends_with("YProcessExit(code=0)\nyennor-run: exit status 0\n"))
      << trace;
  EXPECT_EQ(Count(trace, "\n"), 5) << trace;
  // --output= spells the same, and debug lines stay on stdout.
  CommandResult lines =
      RunCommand({"--output=" + file, IMAGE_PROBE_DEBUG_LINES});
  EXPECT_NE(lines.out.find("plain line\n"), std::string::npos);
  EXPECT_EQ(Count(ReadFile(file), "YDebug("), 6) << ReadFile(file);
}

std::string LastLine(std::string text) {
  if (text.ends_with('\n')) text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// The trace's file says how the run ended, as standard error does: its
// last line is the closing line, after the summary too, whatever the end.
TEST(TraceOptions, OutputFileEndsWithTheClosingLine) {
  const std::vector<std::string> endings[] = {
      kMapRun,
      {"-c", IMAGE_PROBE_EXIT_STATUS},
      {"--timeout=0.3", IMAGE_PROBE_SPIN},
      {IMAGE_PROBE_NULL_WRITE},
      {"/dev/null"},
  };
  const std::string file = TempPath("trace.txt");
  for (const std::vector<std::string>& ending : endings) {
    SCOPED_TRACE(::testing::PrintToString(ending));
    CommandResult run = RunCommand(With({"-o", file}, ending));
    const std::string closing = LastLine(run.err);
    EXPECT_TRUE(closing.starts_with("yennor-run: ")) << run.err;
    EXPECT_EQ(LastLine(ReadFile(file)), closing) << ReadFile(file);
  }
}

// "-" is standard output, as it is to other tools; no file of that name
// is made. The trace there ends with the closing line too.
TEST(TraceOptions, OutputToADashIsStandardOutput) {
  std::filesystem::remove("-");
  CommandResult run = RunCommand(With({"-o", "-"}));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("YPortPoll(")) << run.out;
  EXPECT_TRUE(
      run.out.ends_with("YProcessExit(code=0)\nyennor-run: exit status 0\n"))
      << run.out;
  EXPECT_EQ(run.err, "yennor-run: exit status 0\n");
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// Each -e trace= adds to the calls the ones before it picked.
TEST(TraceOptions, TraceListPicksTheCallsShown) {
  const struct {
    std::vector<std::string> expressions;
    std::vector<const char*> shown, hidden;
  } cases[] = {
      {{"trace=MemoryObjectCreate"},
       {"YMemoryObjectCreate("},
       {"YPortPoll(", "YAddressSpaceMap(", "YProcessExit("}},
      {{"trace=YPortPoll,AddressSpaceMap"},
       {"YPortPoll(", "YAddressSpaceMap("},
       {"YMemoryObjectCreate(", "YProcessExit("}},
      {{"trace=!PortPoll,ProcessExit"},
       {"YMemoryObjectCreate(", "YAddressSpaceMap("},
       {"YPortPoll(", "YProcessExit("}},
      {{"trace=MemoryObjectCreate", "trace=ProcessExit"},
       {"YMemoryObjectCreate(", "YProcessExit("},
       {"YPortPoll(", "YAddressSpaceMap("}},
      {{"trace=%memory"},
       {"YMemoryObjectCreate(", "YAddressSpaceMap("},
       {"YPortPoll(", "YProcessExit("}},
      {{"trace=all", "trace=!%memory"},
       {"YPortPoll(", "YProcessExit("},
       {"YMemoryObjectCreate(", "YAddressSpaceMap("}},
      {{"trace=none"},
       {},
       {"YPortPoll(", "YMemoryObjectCreate(", "YAddressSpaceMap(",
        "YProcessExit("}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.expressions));
    std::vector<std::string> options;
    for (const std::string& expression : c.expressions)
      options.insert(options.end(), {"-e", expression});
    CommandResult run = RunCommand(With(options));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const char* piece : c.shown)
      EXPECT_EQ(Count(run.err, piece), 1) << piece << "\n" << run.err;
    for (const char* piece : c.hidden)
      EXPECT_EQ(Count(run.err, piece), 0) << piece << "\n" << run.err;
  }
}

TEST(TraceOptions, InjectedCallsFailUnservicedAndAreMarked) {
  const struct {
    std::vector<std::string> options;
    uint64_t status;   // the probe's: which step failed
    const char* line;  // the injected call's trace line, as a regex
  } cases[] = {
      {{"-e", "inject=MemoryObjectCreate:error=EXHAUSTED"},
       2,
       R"(YMemoryObjectCreate\(size=8192, vmmo_cap=0x[0-9a-f]+\) = 258 )"
       R"(EXHAUSTED \(INJECTED\))"},
      {{"-e", "inject=YAddressSpaceMap:error=4097:when=1"},
       3,
       R"(YAddressSpaceMap\(vmas_cap=2<vmas>, vmas_offset=0, vmmo_cap=3<vmmo>, )"
       R"(vaddr=0x[0-9a-f]+\) = 4097 CAP_WRONG_TYPE \(INJECTED\))"},
      {{"-e", "inject=PortPoll:error=EMPTY:when=1+"},
       1,
       R"(YPortPoll\(.*\) = 5 EMPTY \(INJECTED\))"},
      // Injections that never apply leave the run alone.
      {{"-e", "inject=PortPoll:error=EMPTY:when=2", "-e",
        "inject=Debug:error=EMPTY"},
       0,
       R"(YProcessExit\(code=0\))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> options = c.options;
    options.push_back("--trace");
    CommandResult run = RunCommand(With(options));
    EXPECT_TRUE(
        run.err.ends_with("exit status " + std::to_string(c.status) + "\n"))
        << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(c.line))) << run.err;
    EXPECT_EQ(Count(run.err, "(INJECTED)"), c.status == 0 ? 0 : 2) << run.err;
  }
}

// The second injection of one call counts that call's calls on its own; an
// injected poll hands nothing over, so the message is still unread.
TEST(TraceOptions, SeveralInjectionsEachCountTheirCalls) {
  CommandResult run =
      RunCommand({"--trace", "-e", "inject=PortPoll:error=BUFFER_SIZE:when=1",
                  "-e", "inject=PortPoll:error=EMPTY:when=2", "-m",
                  "0x40000000", "-m", "0x40000001", IMAGE_CORVANE});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(Count(run.err, "= 7 BUFFER_SIZE (INJECTED)"), 2) << run.err;
  EXPECT_EQ(Count(run.err, "(INJECTED)"), 2) << run.err;
  EXPECT_TRUE(run.err.ends_with("exit status 7\n")) << run.err;
}

// -c alone: the table and no trace; with --trace or -o, both.
TEST(TraceOptions, SummaryCountsCallsAndErrorsPerCall) {
  const std::regex poll_row(
      R"(\n[ 0-9]{3}\.[0-9]{2} +[0-9]+\.[0-9]{6} +[0-9]+ +3 +1 YPortPoll\n)");
  const std::regex total_row(
      R"(\n100\.00 +[0-9]+\.[0-9]{6} +[0-9]+ +4 +1 total\n)");
  const std::vector<std::string> corvane = {"-m", "0x40000000", "-m",
                                            "0x41000000", IMAGE_CORVANE};
  CommandResult alone = RunCommand(With({"-c"}, corvane));
  EXPECT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_TRUE(alone.err.starts_with(
      "% time     seconds  usecs/call     calls    errors call\n"))
      << alone.err;
  EXPECT_TRUE(std::regex_search(alone.err, poll_row)) << alone.err;
  EXPECT_TRUE(std::regex_search(alone.err, total_row)) << alone.err;
  EXPECT_EQ(Count(alone.err, "YPortPoll("), 0) << alone.err;

  CommandResult traced = RunCommand(With({"--summary", "--trace"}, corvane));
  EXPECT_EQ(Count(traced.err, "YPortPoll("), 3) << traced.err;
  EXPECT_TRUE(std::regex_search(traced.err, total_row)) << traced.err;

  const std::string file = TempPath("summary.txt");
  CommandResult to_file = RunCommand(With({"-c", "-o", file}, corvane));
  EXPECT_EQ(to_file.err, "yennor-run: exit status 0\n");
  EXPECT_TRUE(std::regex_search(ReadFile(file), total_row)) << ReadFile(file);

  CommandResult counted =
      RunCommand(With({"-c", "--count-instructions"}, corvane));
  EXPECT_TRUE(std::regex_search(
      counted.err,
      std::regex(R"(\n100\.00 +[0-9.]+ +[0-9]+ +4 +1 +[1-9][0-9]* total\n)")))
      << counted.err;
  EXPECT_NE(counted.err.find("instructions call\n"), std::string::npos);

  // By name, YPortPoll's row comes before YProcessExit's, against their
  // numbers' order.
  CommandResult by_name = RunCommand(With({"-c", "-S", "name"}, corvane));
  EXPECT_TRUE(std::regex_search(by_name.err,
                                std::regex(R"( YPortPoll\n.* YProcessExit\n)")))
      << by_name.err;
}

// A poll finding the port empty is how a drain ends, not a failure: a run
// that drains and then times out names no failed call, unless one failed
// before.
TEST(TraceOptions, TheEndOfADrainIsNoFailedCall) {
  const std::vector<std::string> polling = {"--empty", "--timeout=0.3",
                                            IMAGE_PROBE_ANNOUNCE_THEN_POLL};
  CommandResult drained = RunCommand(polling);
  EXPECT_EQ(drained.exit_code, 3) << drained.err;
  EXPECT_EQ(drained.err.find("last failed call"), std::string::npos)
      << drained.err;
  CommandResult refused = RunCommand(
      With({"-e", "inject=PortPoll:error=CAP_NOT_FOUND:when=1"}, polling));
  EXPECT_EQ(refused.exit_code, 3) << refused.err;
  EXPECT_TRUE(std::regex_search(
      refused.err,
      std::regex("\nyennor-run: last failed call: YPortPoll\\("
                 "[^\n]*\\) = 4096 CAP_NOT_FOUND \\(INJECTED\\)\n")))
      << refused.err;
}

TEST(TraceOptions, StringLimitCutsDebugText) {
  const struct {
    const char* limit;
    const char* shown;
  } cases[] = {
      {"5", R"(YDebug(message="plain"...) = 0 OK)"},
      {"10", R"(YDebug(message="plain line") = 0 OK)"},
      {"0", R"(YDebug(message=""...) = 0 OK)"},
  };
  for (const auto& c : cases) {
    CommandResult run =
        RunCommand({"--trace", "-s", c.limit, IMAGE_PROBE_DEBUG_LINES});
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << c.limit << run.err;
  }
  // By default 32 bytes: the 50-byte line is cut.
  CommandResult run = RunCommand({"--trace", IMAGE_PROBE_DEBUG_LINES});
  EXPECT_NE(
      run.err.find(R"(message="quote \" backslash \\ tab \x09 bell \x07"...))"),
      std::string::npos)
      << run.err;
}

// The program allocating before its address space arrives fails only in
// its map call; the closing lines say so.
TEST(TraceOptions, AFailedRunNamesItsLastFailedCall) {
  CommandResult run = RunCommand({"-m", "7", IMAGE_CORVANE});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(std::regex_search(
      run.err,
      std::regex(
          "yennor-run: last failed call: YAddressSpaceMap\\(vmas_cap=0<vmas>, "
          "vmas_offset=0, vmmo_cap=3<vmmo>, vaddr=0x[0-9a-f]+\\) = 4096 "
          "CAP_NOT_FOUND\nyennor-run: exit status 4096\n$")))
      << run.err;
  // A clean exit, and a status no failed call explains, add nothing.
  CommandResult clean = RunCommand({IMAGE_CORVANE});
  EXPECT_EQ(clean.err, "yennor-run: exit status 0\n");
  CommandResult no_failure = RunCommand({IMAGE_PROBE_EXIT_STATUS});
  EXPECT_EQ(no_failure.err, "yennor-run: exit status 48879\n");
}

// Every time-out says how to give the run longer; one while counting says
// why it may need it.
TEST(TraceOptions, ATimeOutSaysHowToGiveItLonger) {
  const std::string ending =
      "give it longer with --timeout SECONDS\n"
      "yennor-run: timed out after 0.3 s";
  const std::string why = "counting single-steps the image, which is slow; ";
  CommandResult counted = RunCommand(
      {"--count-instructions", "--timeout", "0.3", IMAGE_PROBE_SPIN});
  EXPECT_EQ(counted.exit_code, 3);
  EXPECT_NE(counted.err.find("\nyennor-run: " + why + ending),
            std::string::npos)
      << counted.err;
  CommandResult plain = RunCommand({"--timeout", "0.3", IMAGE_PROBE_SPIN});
  EXPECT_EQ(plain.exit_code, 3);
  EXPECT_NE(plain.err.find("\nyennor-run: " + ending), std::string::npos)
      << plain.err;
}

}  // namespace
}  // namespace yhost::testing
