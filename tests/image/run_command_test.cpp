// The yennor-run command: options, closing lines, exit codes, the report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "image_runner.h"

namespace yhost::testing {
namespace {

struct UsageCase {
  std::vector<std::string> args;
  std::string error;
};

// A usage error is one line saying what is wrong and a hint, before any
// work: the probe writes debug lines, so an empty stdout shows it never ran.
TEST(RunCommand, UsageErrorsAreOneLineAndAHint) {
  const std::string image = IMAGE_PROBE_DEBUG_LINES;
  const std::string unwritable = "/nonexistent/dir/file";
  // A core is written only into a regular file or a new name, never into
  // what a write could block on.
  const std::string fifo = TempPath("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string scenario = TempPath("scenario.json");
  const std::string not_json = TempPath("not.json");
  const std::string pinned_twice = TempPath("pinned_twice.json");
  std::ofstream(scenario) << R"({"scenario": []})";
  std::ofstream(not_json) << "--msg 7\n";
  std::ofstream(pinned_twice)
      << R"({"scenario": [{"bytes": "", "caps": [{"kind": "endpoint",)"
      << R"( "handle": "3"}], "count": 2}]})";
  const UsageCase cases[] = {
      {{}, "no IMAGE given"},
      {{image, image}, "more than one IMAGE"},
      {{"--bogus", image}, "unknown option '--bogus'"},
      {{"-x", image}, "unknown option '-x'"},
      {{"--e=trace=Debug", image}, "unknown option '--e=trace=Debug'"},
      {{"--msg", image}, "bad message type"},
      {{image, "--msg"}, "'--msg' needs a value"},
      {{"--msg=12x", image}, "bad message type"},
      {{"--msg=0x", image}, "bad message type"},
      {{"--msg=-1", image}, "bad message type"},
      {{"--msg=18446744073709551616", image}, "bad message type"},
      {{"--msg=InitSelfVma", image}, "bad message type"},
      {{"--late=kInitSelfVmas", image}, "bad message type"},
      {{"-m", "7:disk", image}, "unknown capability kind 'disk'"},
      {{"-m7:", image}, "unknown capability kind ''"},
      {{"--msg=7:proc@0", image}, "bad handle"},
      {{"--msg=7:proc@x", image}, "bad handle"},
      {{"--msg=7:port@3", "--late=8:vmmo@3", image}, "pinned twice"},
      {{"--raw=abc", image}, "bad hex bytes"},
      {{"--raw=zz", image}, "bad hex bytes"},
      {{"--raw=00:x", image}, "bad capability count"},
      {{"--raw=00:17", image}, "bad capability count"},
      {{"--timeout=0", image}, "bad --timeout"},
      {{"--timeout=-1", image}, "bad --timeout"},
      {{"--timeout=nan", image}, "bad --timeout"},
      {{"--timeout=1s", image}, "bad --timeout"},
      {{"--trace=yes", image}, "takes no value"},
      {{"--summary=yes", image}, "takes no value"},
      {{"--report=", image}, "--report needs a file name"},
      {{"-o", "", image}, "-o needs a file name"},
      {{"-s", "x", image}, "bad -s 'x'"},
      {{"-s-1", image}, "bad -s '-1'"},
      {{"-c", "-S", "usecs", image}, "bad -S 'usecs'"},
      {{"-S", "calls", image}, "-S needs -c"},
      {{"-e", "trace=", image}, "needs a list"},
      {{"-etrace=Nothing", image}, "unknown call 'Nothing'"},
      {{"-e", "inject=Debug:error=NOPE", image}, "unknown error 'NOPE'"},
      {{"-e", "inject=Debug:error=EMPTY:when=0", image}, "bad when=0"},
      {{"-e", "inject=ProcessExit:error=EMPTY", image}, "cannot be injected"},
      {{"-e", "inject=Debug:error=EMPTY:when=1:when=2", image},
       "when= given twice"},
      {{image, "-e"}, "'-e' needs a value"},
      {{"--report", unwritable, image}, "cannot write " + unwritable},
      {{"-o", unwritable, image}, "cannot write " + unwritable},
      {{"--output=/", image}, "cannot write /: Is a directory"},
      {{"--core", unwritable, image}, "cannot write " + unwritable + ": "},
      {{"--core", fifo, "--core-always", image},
       "cannot write " + fifo + ": not a regular file"},
      {{"--core=/", image}, "cannot write /: not a regular file"},
      {{"--core=/dev/null", image}, "cannot write /dev/null: not a regular"},
      {{"--core", "-", image}, "--core - : a core has holes"},
      {{"--core-limit=1M", image}, "--core-limit needs --core FILE"},
      {{"--core", fifo, "--core-limit=4095", image},
       "bad --core-limit '4095' (bytes from 4K to 1024G"},
      {{"--core", fifo, "--core-limit=1025G", image}, "bad --core-limit"},
      {{"--core", fifo, "--core-limit=1T", image}, "bad --core-limit"},
      {{"--coverage", fifo, "--gdb", ":0", image},
       "--coverage and --gdb cannot be combined"},
      {{"--coverage", fifo, "--count-instructions", image},
       "--coverage and --count-instructions cannot be combined"},
      {{"--backend", "seccomp", image},
       "bad --backend 'seccomp' (ptrace or notify)"},
      {{"--backend=", image}, "bad --backend ''"},
      {{"--gdb", ":0", "--backend", "notify", image},
       "--backend notify and --gdb cannot be combined"},
      {{"--backend=notify", "--count-instructions", image},
       "--backend notify and --count-instructions cannot be combined"},
      {{"--batch", fifo, "--backend=notify", image},
       "--batch and --backend notify cannot be combined"},
      {{"--coverage-include", "lib", image},
       "--coverage-include needs --coverage FILE"},
      {{"--coverage-exclude=lib", image},
       "--coverage-exclude needs --coverage FILE"},
      {{"--coverage", "-", image}, "--coverage - : runs are merged"},
      {{"--coverage=", image}, "--coverage needs a file name"},
      {{"--coverage", fifo, image},
       "cannot write " + fifo + ": not a regular file"},
      {{"--coverage=/", image}, "cannot write /: not a regular file"},
      {{"/nonexistent/image"}, "no image at /nonexistent/image"},
      {{"--scenario=", image}, "--scenario needs a file name"},
      {{"--scenario", scenario, "--msg", "7", image},
       "--scenario's file decides the messages"},
      {{"--empty", "--scenario", scenario, image},
       "--scenario's file decides the messages"},
      {{"--scenario", scenario, "-e", "inject=Debug:error=EMPTY", image},
       "--scenario's file decides the messages"},
      {{"--scenario", "-", "--gdb", "-", image}, "both read standard input"},
      {{"--scenario", unwritable, image},
       "cannot read scenario " + unwritable + ": No such file"},
      {{"--scenario", not_json, image},
       "scenario " + not_json + ": not a JSON document"},
      {{"--scenario", pinned_twice, image}, "pinned twice"},
  };
  for (const UsageCase& c : cases) {
    CommandResult run = RunCommand(c.args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.exit_code, 2) << shown << "\n" << run.err;
    EXPECT_TRUE(run.err.starts_with("yennor-run: ")) << shown << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << shown << run.err;
    EXPECT_TRUE(run.err.ends_with("\nTry 'yennor-run --help'.\n")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_EQ(run.out, "") << shown;
  }
}

// --scenario - reads the document from standard input: here no messages,
// so the image ends as it does with --empty, not with the default set.
TEST(RunCommand, ScenarioFromStandardInput) {
  const std::string empty = TempPath("empty.json");
  std::ofstream(empty) << R"({"scenario": []})";
  RunCommand({"--empty", "--report", TempPath("want.json"), IMAGE_CORVANE});
  const std::string line = std::string(YENNOR_RUN) + " --scenario - --report " +
                           TempPath("got.json") + " " + IMAGE_CORVANE + " < " +
                           empty + " > /dev/null 2>&1";
  const int status = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << line;
  nlohmann::json want = ReadReport(TempPath("want.json"));
  nlohmann::json got = ReadReport(TempPath("got.json"));
  EXPECT_EQ(got["scenario"], nlohmann::json::array());
  EXPECT_EQ(got["calls"], want["calls"]);
  EXPECT_EQ(got["status"], want["status"]);
}

// Two of -o, --report and --core that are one file would be written over
// each other: a usage error before any work, however the file is spelled,
// and the file keeps what it held.
TEST(RunCommand, OutputFilesThatAreOneFileAreAUsageError) {
  namespace fs = std::filesystem;
  const std::string image = IMAGE_PROBE_DEBUG_LINES;
  const std::string file = TempPath("file");
  const std::string sub = TempPath("sub");
  const std::string fresh = TempPath("fresh");
  fs::create_directory(sub);
  { std::ofstream(file) << "kept"; }
  fs::create_hard_link(file, TempPath("hard"));
  fs::create_symlink(file, TempPath("soft"));
  fs::create_symlink("fresh", TempPath("dangling"));
  const std::vector<std::string> clashes[] = {
      {"--core", file, "--core-always", "--report", file},
      {"-o", file, "--report", sub + "/../file"},
      {"-o", file, "--core", TempPath("hard")},
      {"--report", TempPath("soft"), "-o", sub + "/./../file"},
      {"-o", fresh, "--report", sub + "/../fresh"},
      {"--core", TempPath("dangling"), "-o", fresh},
  };
  for (const std::vector<std::string>& clash : clashes) {
    std::vector<std::string> args = clash;
    args.push_back(image);
    CommandResult run = RunCommand(args);
    const std::string shown = ::testing::PrintToString(clash);
    EXPECT_EQ(run.exit_code, 2) << shown << "\n" << run.err;
    EXPECT_NE(run.err.find(" are the same file\nTry "), std::string::npos)
        << shown << run.err;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(ReadFile(file), "kept") << shown;
    EXPECT_FALSE(fs::exists(fresh)) << shown;
  }
  // The same name in another directory is another file.
  const std::string other = sub + "/fresh";
  CommandResult run = RunCommand({"-o", fresh, "--report", other, image});
  EXPECT_NE(run.exit_code, 2) << run.err;
  EXPECT_NE(ReadFile(fresh), "");
  EXPECT_NE(ReadFile(other), "");
  // Nothing is written over in a device.
  run = RunCommand({"-o", "/dev/null", "--report", "/dev/null", image});
  EXPECT_NE(run.exit_code, 2) << run.err;
}

TEST(RunCommand, HelpAndVersionPrintToStdoutAndExitZero) {
  for (const char* flag : {"-h", "--help"}) {
    CommandResult run = RunCommand({flag});
    EXPECT_EQ(run.exit_code, 0) << flag;
    EXPECT_TRUE(run.out.starts_with("usage: yennor-run [options] IMAGE\n"));
    for (const char* option :
         {"--count-instructions", "--output FILE",
          "-e trace=", "-e inject=NAME:error=ERROR", "--summary", "-s N",
          "--version", "--keep-registers"})
      EXPECT_NE(run.out.find(option), std::string::npos) << option;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(run.err, "");
  }
  CommandResult version = RunCommand({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(std::regex_match(
      version.out, std::regex("yennor-run [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  EXPECT_EQ(version.err, "");
}

// The usage is generated from the options table: every option it lists is
// one the parser knows, each in the same column layout.
TEST(RunCommand, EveryOptionTheUsageListsIsKnown) {
  const std::string usage = RunCommand({"--help"}).out;
  // "  -m, --msg VALUE", "      --raw VALUE" or "  -s VALUE", then the help
  // in column 27 (or on the next line, indented to it).
  const std::regex line(
      R"(^  (-[a-zA-Z])?(, |    )?(--[a-z-]+)?( [A-Z][^ ]*| [a-z]+=[^ ]+)?( +)?)");
  const std::string wrapped(27, ' ');
  std::istringstream lines(usage);
  std::string text;
  int options = 0;
  while (std::getline(lines, text)) {
    if (!text.starts_with("  ") || text.starts_with(wrapped)) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, line)) << text;
    const std::string option = m[3].matched ? m[3].str() : m[1].str();
    ASSERT_FALSE(option.empty()) << text;
    ++options;
    if (m[5].matched && size_t(m.position(5) + m.length(5)) < text.size()) {
      EXPECT_EQ(m.position(5) + m.length(5), 27u) << text;
    }
    CommandResult run = RunCommand({option, IMAGE_PROBE_EXIT_STATUS});
    EXPECT_EQ(run.err.find("unknown option"), std::string::npos)
        << option << ": " << run.err;
  }
  EXPECT_GE(options, 11);
  EXPECT_NE(usage.find("CAP is proc, vmas, endpoint, vmmo or port,"),
            std::string::npos);
}

struct EndingCase {
  std::vector<std::string> args;
  int exit_code;
  std::string closing;  // the last line of stderr, as a regex
};

TEST(RunCommand, EveryEndingClosesWithOneLineAndItsExitCode) {
  const EndingCase cases[] = {
      {{IMAGE_CORVANE}, 0, "yennor-run: exit status 0"},
      {{IMAGE_PROBE_EXIT_STATUS}, 1, "yennor-run: exit status 48879"},
      {{IMAGE_PROBE_EXIT_TOP_BIT},
       1,
       "yennor-run: exit status 9223372036854775809"},
      {{IMAGE_PROBE_NULL_WRITE},
       3,
       "yennor-run: killed by SIGSEGV at 0x[0-9a-f]+ "
       "\\(WriteThroughNull\\+0x[0-9a-f]+ in /.*/null_write.cpp:9\\), "
       "fault address 0x0"},
      {{"--timeout", "0.5", IMAGE_PROBE_SPIN},
       3,
       "yennor-run: timed out after 0.5 s, at 0x[0-9a-f]+ "
       "\\(main\\+0x[0-9a-f]+ in /.*/spin.cpp:5\\)"},
      {{"--empty", IMAGE_PROBE_RECV_FOREVER},
       3,
       "yennor-run: deadlock: YPortRecv at 0x[0-9a-f]+ "
       "\\(SysCall1\\+0x[0-9a-f]+ in /.*/ycall.S:[0-9]+, "
       "called from main\\+0x[0-9a-f]+ in /.*/recv_forever.cpp:9\\)"
       " waits for a message nothing can send"},
      {{"--count-instructions", IMAGE_CORVANE}, 0, "yennor-run: exit status 0"},
      {{"/dev/null"}, 4, "yennor-run: failed: /dev/null: not a regular file"},
  };
  for (const EndingCase& c : cases) {
    CommandResult run = RunCommand(c.args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << shown << "\n" << run.err;
    EXPECT_TRUE(run.err.ends_with("\n")) << shown;
    std::string last = run.err.substr(0, run.err.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_TRUE(std::regex_match(last, std::regex(c.closing))) << shown << "\n"
                                                               << last;
  }
}

TEST(RunCommand, DebugLinesGoToStdoutUnchanged) {
  CommandResult run = RunCommand({IMAGE_PROBE_DEBUG_LINES});
  EXPECT_EQ(run.out,
            "plain line\n"
            "quote \" backslash \\ tab \t bell \a high \xc3\xa9 del \x7f\n"
            "across a page\nat the end\n\n");
}

// Each call with what it wrote back: the handle received, the new memory
// object's, the address it was mapped at; handles with the kind they need,
// a known init type by name.
TEST(RunCommand, TraceShowsEachCallOnStderr) {
  CommandResult run = RunCommand(
      {"--trace", "--msg", "InitSelfVmas:vmas@5", IMAGE_PROBE_MAP_MEMORY});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const char* lines[] = {
      (R"(YPortPoll\(port_cap=1<port>, num_bytes=0x[0-9a-f]+ -> \[8\], )"
       R"(data=0x[0-9a-f]+, num_caps=0x[0-9a-f]+ -> \[1\], )"
       R"(caps=0x[0-9a-f]+ -> \[5\]\) = 0 OK -> 8 bytes )"
       R"(\[01 00 00 40 00 00 00 00\] \(0x40000001 InitSelfVmas\), caps \[5\]\n)"),
      R"(YMemoryObjectCreate\(size=8192, vmmo_cap=0x[0-9a-f]+ -> \[2\]\) = 0 OK\n)",
      (R"(YAddressSpaceMap\(vmas_cap=5<vmas>, vmas_offset=0, vmmo_cap=2<vmmo>, )"
       R"(vaddr=0x[0-9a-f]+ -> \[0x[0-9a-f]{4,}\]\) = 0 OK\n)"),
      R"(YProcessExit\(code=0\)\n)",
  };
  for (const char* line : lines)
    EXPECT_TRUE(std::regex_search(run.err, std::regex(line))) << line << "\n"
                                                              << run.err;
  EXPECT_EQ(run.out, "");
}

// Message options replace the default set and queue in the order given:
// the probe checks that its second poll gets an init endpoint message, and
// returns 4 when it gets another type.
TEST(RunCommand, MessageOptionsReplaceTheDefaultSet) {
  CommandResult atomic =
      RunCommand({"-m", "0x41000000", IMAGE_PROBE_ATOMIC_WRITE});
  EXPECT_EQ(atomic.exit_code, 0) << atomic.err;
  CommandResult wrong_first = RunCommand(
      {"--raw=0000000200000000", "-m", "0x41000000", IMAGE_PROBE_ATOMIC_WRITE});
  EXPECT_EQ(wrong_first.exit_code, 1) << wrong_first.err;
  EXPECT_NE(wrong_first.err.find("exit status 4"), std::string::npos);
}

// A reader that stops early (`yennor-run ... | head -1`) must not kill the
// run: the image runs to its end and the report is still written.
TEST(RunCommand, AClosedStdoutDoesNotEndTheRun) {
  std::string report = TempPath("report.json");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    execl(YENNOR_RUN, YENNOR_RUN, "--report", report.c_str(),
          IMAGE_PROBE_DEBUG_LINES, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const nlohmann::json r = ReadReport(report);
  EXPECT_EQ(r["status"], "1");
  EXPECT_EQ(r["lines"][3], "at the end");
}

bool ImageStillRuns(const std::string& image) {
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc", ignored)) {
    std::error_code error;
    auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && exe == std::filesystem::canonical(image)) return true;
  }
  return false;
}

// The image is a private copy, so that another test's run of the same probe,
// in parallel, is not taken for one left behind.
TEST(RunCommand, TerminationSignalEndsTheRunWithItsReport) {
  std::string report = TempPath("report.json");
  std::string image = TempPath("announce_then_spin");
  std::filesystem::copy_file(IMAGE_PROBE_ANNOUNCE_THEN_SPIN, image,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(image, std::filesystem::perms::owner_all);
  // Exits with 128 + the signal, as a shell reports a command it ended.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    Command command({"--timeout=60", "--report", report, image});
    ASSERT_EQ(command.ReadOutLine(), "spinning");
    command.Signal(signal);
    CommandResult run = command.Finish();
    EXPECT_EQ(run.exit_code, 128 + signal) << run.err;
    // Stopped, not killed: the closing line says where main was, spinning
    // or, just after its line, still in the gate.
    EXPECT_TRUE(std::regex_search(
        run.err,
        std::regex("\nyennor-run: failed: interrupted by " +
                   SignalName(signal) +
                   ", at 0x[0-9a-f]+ \\((.*called from )?main\\+0x[0-9a-f]+ in "
                   "/.*/announce_then_spin.cpp:[0-9]+\\)\n$")))
        << run.err;
    EXPECT_NE(run.err.find("yennor-run: backtrace:\n"), std::string::npos);
    EXPECT_EQ(ReadReport(report)["ending"], "failed");
    EXPECT_FALSE(ImageStillRuns(image));
  }
}

}  // namespace
}  // namespace yhost::testing
