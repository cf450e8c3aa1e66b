// --batch: each line's report is the one a --scenario run of it writes, a
// run sees nothing of the one before, and a batch that cannot run as asked
// runs nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "image_runner.h"

namespace yhost::testing {
namespace {

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = TempPath(name);
  std::ofstream(path) << text;
  return path;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A batch held by the test backend, named as the command line names it.
std::vector<std::string> OnTestBackend(std::vector<std::string> args) {
  args.insert(
      args.begin(),
      {"--backend", TestBackend() == Backend::kNotify ? "notify" : "ptrace"});
  return args;
}

struct Case {
  const char* image;
  const char* document;
};

// Every way a run ends, and what a document decides besides the messages.
const Case kEndings[] = {
    {IMAGE_CORVANE, R"({"scenario": []})"},
    {IMAGE_CORVANE,
     R"({"scenario": [{"bytes": "0000004000000000", "caps": [{"kind": "proc"}]},
                      {"bytes": "01020304", "caps": [], "count": 3}],
         "injections": [{"number": "83", "error_code": "5", "first": 2}]})"},
    {IMAGE_PROBE_EXIT_STATUS, R"({"scenario": []})"},
    {IMAGE_PROBE_ENTRY_REGISTERS, R"({"scenario": []})"},
    {IMAGE_PROBE_DEBUG_LINES, R"({"scenario": []})"},
    {IMAGE_PROBE_NULL_WRITE, R"({"scenario": []})"},
    {IMAGE_PROBE_INT80_CALL, R"({"scenario": []})"},
    {IMAGE_PROBE_VSYSCALL_TIME, R"({"scenario": []})"},
    {IMAGE_PROBE_UNKNOWN_CALL, R"({"scenario": []})"},
    {IMAGE_PROBE_RECV_FOREVER, R"({"scenario": []})"},
    {IMAGE_PROBE_SPIN, R"({"scenario": [], "timeout_seconds": 0.2})"},
    {IMAGE_PROBE_BREAKPOINT, R"({"scenario": []})"},
    {IMAGE_PROBE_MAP_MEMORY, R"({"scenario": []})"},
    {IMAGE_PROBE_HEAP, R"({"scenario": []})"},
    {IMAGE_PROBE_DEEP_STACK, R"({"scenario": []})"},
    {IMAGE_PROBE_EXEC_STACK, R"({"scenario": []})"},
    {IMAGE_PROBE_COMPAT_SYSCALL, R"({"scenario": []})"},
    {IMAGE_PROBE_UNMAPPED_RECORD, R"({"scenario": []})"},
    {IMAGE_PROBE_KNOWN_STEPS,
     R"({"scenario": [], "count_instructions": true})"},
};

// Each line twice, with a blank line between: the second run of a line
// writes the same report as the first, and line numbers count every line.
TEST(Batch, EachReportIsTheOneASingleRunOfItsLineWrites) {
  for (const Case& c : kEndings) {
    std::string document =
        std::regex_replace(c.document, std::regex("\n *"), " ");
    const std::string where = std::string(c.image) + " " + document;
    // Counting single-steps the image, which only ptrace does.
    if (TestBackend() == Backend::kNotify &&
        document.find("count_instructions") != std::string::npos)
      continue;
    const std::string scenario = WriteFile("scenario.json", document);
    const std::string report = TempPath("single.json");
    CommandResult single =
        RunCommand({"--scenario", scenario, "--report", report, c.image});
    const std::string batch =
        WriteFile("batch.jsonl", document + "\n\n" + document + "\n");
    CommandResult ran = RunCommand(OnTestBackend({"--batch", batch, c.image}));
    EXPECT_EQ(ran.exit_code, single.exit_code) << where;
    EXPECT_EQ(ran.err, "") << where;
    const std::vector<std::string> lines = Lines(ran.out);
    ASSERT_EQ(lines.size(), 2u) << where << "\n" << ran.out;
    const std::string expected = BatchForm(ReadFile(report));
    EXPECT_EQ(BatchFormWithoutLine(lines[0], 1), expected) << where;
    EXPECT_EQ(BatchFormWithoutLine(lines[1], 3), expected) << where;
  }
}

// With no backend named, a batch runs where a single run does, on ptrace:
// register_mask, whose status says which registers a call changed, reports
// the same in a batch as alone (notify would scramble them only at entry).
TEST(Batch, RunsWhereASingleRunDoesUnlessToldOtherwise) {
  const std::string document = R"({"scenario": []})";
  const std::string report = TempPath("single.json");
  CommandResult single =
      RunCommand({"--scenario", WriteFile("scenario.json", document),
                  "--report", report, IMAGE_PROBE_REGISTER_MASK});
  CommandResult ran =
      RunCommand({"--batch", WriteFile("batch.jsonl", document + "\n"),
                  IMAGE_PROBE_REGISTER_MASK});
  EXPECT_EQ(ran.exit_code, single.exit_code) << ran.err;
  const std::vector<std::string> lines = Lines(ran.out);
  ASSERT_EQ(lines.size(), 1u) << ran.out;
  EXPECT_EQ(BatchFormWithoutLine(lines[0], 1), BatchForm(ReadFile(report)));
}

// The batch's exit code is the worst a single run of a line would have.
TEST(Batch, ExitCodeIsTheWorstOfItsLines) {
  const std::string exits = R"({"scenario": []})";
  const std::string fails =
      R"({"scenario": [{"bytes": "01020304", "caps": []}]})";
  const std::string spins = R"({"scenario": [], "timeout_seconds": 0.2})";
  const struct {
    const char* image;
    std::vector<std::string> lines;
    int exit_code;
  } cases[] = {
      {IMAGE_CORVANE, {exits, exits}, 0},
      {IMAGE_CORVANE, {exits, fails, exits}, 1},
      {IMAGE_PROBE_SPIN, {spins}, 3},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const std::string& line : c.lines) text += line + "\n";
    CommandResult ran = RunCommand(
        OnTestBackend({"--batch", WriteFile("batch.jsonl", text), c.image}));
    EXPECT_EQ(ran.exit_code, c.exit_code) << text;
    EXPECT_EQ(Lines(ran.out).size(), c.lines.size()) << text;
  }
}

// The probe exits with a bit set for each thing an earlier run left: its
// global written, a word deep in the stack window written. Three runs in
// one batch all find a fresh image.
TEST(Batch, ARunSeesNothingOfTheOneBefore) {
  const std::string line = R"({"scenario": []})";
  const std::string batch =
      WriteFile("batch.jsonl", line + "\n" + line + "\n" + line + "\n");
  const std::string reports = TempPath("reports.jsonl");
  CommandResult ran = RunCommand(OnTestBackend(
      {"--batch", batch, "--report", reports, IMAGE_PROBE_REMEMBERS}));
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  const std::vector<std::string> lines = Lines(ReadFile(reports));
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& report : lines)
    EXPECT_NE(report.find("\"ending\": \"exited\", \"exited\": true, "
                          "\"status\": \"0\""),
              std::string::npos)
        << report;
}

// An interrupt ends the batch: a run it cuts short still writes its report,
// saying so; one that comes between two runs ends the batch before the
// next. The lines after are not run either way.
TEST(Batch, AnInterruptEndsTheBatch) {
  const std::string quick = R"({"scenario": [], "timeout_seconds": 0.05})";
  const std::string spins = R"({"scenario": []})";
  const std::string batch =
      WriteFile("batch.jsonl", quick + "\n" + spins + "\n" + spins + "\n");
  Command command(OnTestBackend({"--batch", batch, IMAGE_PROBE_SPIN}));
  std::optional<std::string> first = command.ReadOutLine();
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("\"ending\": \"timed_out\""), std::string::npos);
  command.Signal(SIGINT);
  CommandResult ended = command.Finish();
  EXPECT_EQ(ended.exit_code, 128 + SIGINT) << ended.err;
  const std::vector<std::string> lines = Lines(ended.out);  // the first's too
  ASSERT_GE(lines.size(), 1u);
  ASSERT_LE(lines.size(), 2u) << ended.out;
  if (lines.size() == 1) return;  // it came between the two runs
  EXPECT_NE(lines[1].find("\"line\": 2, "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"failure\": \"interrupted by SIGINT\""),
            std::string::npos)
      << lines[1];
}

// A line that is not a scenario refuses the whole batch, naming the line,
// before anything runs: no report is written.
TEST(Batch, ABadLineRefusesTheBatchNamingIt) {
  const std::string good = R"({"scenario": []})";
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"{\"scenario\": [", "not a JSON document"},
      {"{}", "no \"scenario\" member"},
      {R"({"scenario": [{"bytes": "00", "caps": [{"kind": "none"}]}]})",
       "unknown capability kind"},
      {R"({"scenario": [], "timeout_seconds": -1})", "\"timeout_seconds\""},
  };
  for (const auto& c : cases) {
    const std::string batch =
        WriteFile("batch.jsonl", good + "\n" + good + "\n" + c.line + "\n");
    const std::string reports = TempPath("reports.jsonl");
    CommandResult ran =
        RunCommand({"--batch", batch, "--report", reports, IMAGE_CORVANE});
    EXPECT_EQ(ran.exit_code, 2) << c.line;
    EXPECT_NE(ran.err.find("batch " + batch + " line 3: "), std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find(c.error), std::string::npos) << ran.err;
    EXPECT_FALSE(std::ifstream(reports).good()) << c.line;
  }
}

// A batch counts instructions where a line asks, on ptrace, unless the
// command line chose notify, which cannot: that refuses the batch.
TEST(Batch, ALineThatCountsInstructionsRunsOnPtrace) {
  const std::string counts = R"({"scenario": [], "count_instructions": true})";
  const std::string batch = WriteFile(
      "batch.jsonl", std::string(R"({"scenario": []})") + "\n" + counts + "\n");
  CommandResult ran = RunCommand({"--batch", batch, IMAGE_CORVANE});
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  const std::vector<std::string> lines = Lines(ran.out);
  ASSERT_EQ(lines.size(), 2u) << ran.out;
  EXPECT_NE(lines[0].find("\"instructions\": null"), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1].find("\"instructions\": null"), std::string::npos)
      << lines[1];
  CommandResult refused =
      RunCommand({"--backend", "notify", "--batch", batch, IMAGE_CORVANE});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("line 2: --backend notify and count_instructions"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out, "");
}

TEST(Batch, OptionsForOneRunAreRefused) {
  const std::string batch = WriteFile("batch.jsonl", "{\"scenario\": []}\n");
  const std::vector<std::vector<std::string>> cases = {
      {"--scenario", batch},
      {"--msg", "7"},
      {"-e", "inject=PortPoll:error=1"},
      {"--trace"},
      {"-o", "-"},
      {"-c"},
      {"--gdb", ":0"},
      {"--core", "core"},
      {"--coverage", "c.info"},
  };
  for (std::vector<std::string> args : cases) {
    const std::string option = args[0];
    args.insert(args.end(), {"--batch", batch, IMAGE_CORVANE});
    CommandResult ran = RunCommand(args);
    EXPECT_EQ(ran.exit_code, 2) << option;
    EXPECT_NE(ran.err.find("--batch and "), std::string::npos)
        << option << ": " << ran.err;
    EXPECT_EQ(ran.out, "") << option;
  }
}

}  // namespace
}  // namespace yhost::testing
