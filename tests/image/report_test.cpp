// yennor-run's JSON report: read with a JSON library and checked against
// its schema, as every report a test writes is.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "image_runner.h"
#include "report_check.h"
#include "run/report_text.h"

namespace yhost::testing {
namespace {

using Json = nlohmann::json;

std::vector<std::string> Names(const Json& calls) {
  std::vector<std::string> names;
  for (const Json& call : calls) names.push_back(call["name"]);
  return names;
}

TEST(Report, OfAnExit) {
  const std::string report = TempPath("report.json");
  CommandResult run = RunCommand({"--report", report, IMAGE_PROBE_DEBUG_LINES});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const Json r = ReadReport(report);
  EXPECT_EQ(r["schema_version"], 1);
  EXPECT_EQ(r["image"], IMAGE_PROBE_DEBUG_LINES);
  EXPECT_EQ(r["timeout_seconds"], 10);
  EXPECT_EQ(r["scenario"].size(), 7u) << "the default set";
  EXPECT_EQ(r["scenario"][1]["type"], "1073741825");
  EXPECT_EQ(r["scenario"][1]["caps"][0]["kind"], "vmas");
  EXPECT_EQ(r["ending"], "exited");
  EXPECT_EQ(r["exited"], true);
  EXPECT_EQ(r["status"], "1");
  EXPECT_EQ(r["signal"], nullptr);
  EXPECT_EQ(r["failure"], nullptr);
  EXPECT_EQ(r["stop"], nullptr);
  EXPECT_GT(r["wall_seconds"], 0);
  EXPECT_EQ(r["instructions"], nullptr);
  EXPECT_EQ(r["unread_messages"], 7);
  EXPECT_EQ(r["slots"], Json::object());
  EXPECT_EQ(Names(r["calls"]),
            (std::vector<std::string>{"YDebug", "YDebug", "YDebug", "YDebug",
                                      "YDebug", "YDebug", "YProcessExit"}));
  const Json& first = r["calls"][0];
  EXPECT_EQ(first["number"], "65536");
  EXPECT_EQ(first["result"], "0");
  EXPECT_EQ(first["error"], "OK");
  EXPECT_EQ(first["injected"], false);
  EXPECT_EQ(first["text"], "plain line");
  EXPECT_TRUE(U64(first["args"]["message"]).has_value());
  EXPECT_FALSE(first.contains("instructions"));
  const Json& bad = r["calls"][5];
  EXPECT_EQ(bad["args"]["message"], "16");
  EXPECT_EQ(bad["error"], "INVALID_ARGUMENT");
  EXPECT_FALSE(bad.contains("text"));
  const Json& exit = r["calls"][6];
  EXPECT_EQ(exit["args"]["code"], "1");
  EXPECT_EQ(exit["result"], "1");
  EXPECT_EQ(exit["error"], nullptr) << "an exit's result is its status";
  // The lines come back byte for byte, UTF-8 and all.
  std::vector<std::string> lines;
  for (const Json& line : r["lines"])
    lines.push_back(ReportBytes(line.get<std::string>()));
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "plain line",
                "quote \" backslash \\ tab \t bell \a high \xc3\xa9 del \x7f",
                "across a page", "at the end", ""}));
}

// Written back, counted and injected: everything the trace shows.
TEST(Report, CallsCarryTheirArgumentsWhatTheyWroteAndInjections) {
  const std::string report = TempPath("report.json");
  CommandResult run =
      RunCommand({"--report", report, "--count-instructions", "-e",
                  "inject=PortPoll:error=EMPTY:when=3", "-m",
                  "0x40000001:vmas@5", "-m", "7", IMAGE_CORVANE});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const Json r = ReadReport(report);
  EXPECT_EQ(r["count_instructions"], true);
  ASSERT_EQ(r["injections"].size(), 1u);
  EXPECT_EQ(r["injections"][0]["call"], "YPortPoll");
  EXPECT_EQ(r["injections"][0]["error_code"], "5");
  EXPECT_EQ(r["injections"][0]["first"], 3);
  EXPECT_EQ(r["injections"][0]["onward"], false);
  EXPECT_EQ(r["scenario"][0]["caps"][0]["handle"], "5");
  EXPECT_EQ(Names(r["calls"]),
            (std::vector<std::string>{"YPortPoll", "YPortPoll",
                                      "YMemoryObjectCreate", "YAddressSpaceMap",
                                      "YDebug", "YPortPoll", "YProcessExit"}));
  const Json& poll = r["calls"][0];
  EXPECT_EQ(poll["args"]["port_cap"], "1");
  EXPECT_EQ(poll["written"],
            (Json{{"num_bytes", "8"}, {"num_caps", "1"}, {"caps", "5"}}));
  EXPECT_EQ(poll["delivered"]["bytes"], "0100004000000000");
  EXPECT_EQ(poll["delivered"]["first_caps"], Json::array({"5"}));
  const Json& create = r["calls"][2];
  EXPECT_EQ(create["args"]["size"], "65536");
  const std::optional<uint64_t> vmmo = U64(create["written"]["vmmo_cap"]);
  ASSERT_TRUE(vmmo.has_value());
  const Json& map = r["calls"][3];
  EXPECT_EQ(U64(map["args"]["vmmo_cap"]), vmmo);
  EXPECT_EQ(map["args"]["vmas_cap"], "5");
  EXPECT_GT(U64(map["written"]["vaddr"]).value_or(0), 0u);
  const Json& injected = r["calls"][5];
  EXPECT_EQ(injected["injected"], true);
  EXPECT_EQ(injected["error"], "EMPTY");
  EXPECT_EQ(injected["written"], Json::object());
  uint64_t sum = 0;
  for (const Json& call : r["calls"])
    sum += call["instructions"].get<uint64_t>();
  EXPECT_EQ(r["instructions"], sum);
}

// 2^64 - 1 would read back as 18446744073709551616 through a double.
TEST(Report, SixtyFourBitValuesRoundTripExactly) {
  const std::string report = TempPath("report.json");
  CommandResult run =
      RunCommand({"--report", report, IMAGE_PROBE_EXIT_ALL_ONES});
  const Json r = ReadReport(report);
  EXPECT_EQ(r["status"], "18446744073709551615");
  EXPECT_EQ(U64(r["status"]), ~uint64_t{0});
  EXPECT_EQ(U64(r["calls"].back()["args"]["code"]), ~uint64_t{0});
}

TEST(Report, OfTheProgramHasItsSlots) {
  const std::string report = TempPath("report.json");
  CommandResult run = RunCommand(
      {"--report", report, "-m", "0x40000000:proc@9", IMAGE_CORVANE});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const Json r = ReadReport(report);
  EXPECT_EQ(r["slots"], (Json{{"gSelfProcCap", "9"},
                              {"gSelfVmasCap", "0"},
                              {"gInitEndpointCap", "0"},
                              {"gBootVessirVmmoCap", "0"},
                              {"gBootQuellmereVmmoCap", "0"},
                              {"gBootPciVmmoCap", "0"},
                              {"gBootFramebufferVmmoCap", "0"}}));
}

struct ScenarioCase {
  std::vector<std::string> options;
  Json expected;  // members of the report
};

// The program drains the init port into its slots, so its report shows
// what each option queued; the scenario says it too, a run of equal
// messages as one entry.
TEST(Report, MessageOptionsShapeTheInitPort) {
  const ScenarioCase cases[] = {
      {{}, {{"unread_messages", 0}, {"lines", Json::array()}}},
      {{"--empty"}, {{"unread_messages", 0}, {"scenario", Json::array()}}},
      {{"--msg=0x40000000:proc@7"},
       {{"scenario",
         {{{"bytes", "0000004000000000"},
           {"type", "1073741824"},
           {"caps", {{{"kind", "proc"}, {"handle", "7"}}}},
           {"late", false},
           {"count", 1}}}}}},
      {{"--msg=InitSelfProc:proc@7", "--late", "InitBootPciVmmo"},
       {{"unread_messages", 1},
        {"slots",
         {{"gSelfProcCap", "7"},
          {"gSelfVmasCap", "0"},
          {"gInitEndpointCap", "0"},
          {"gBootVessirVmmoCap", "0"},
          {"gBootQuellmereVmmoCap", "0"},
          {"gBootPciVmmoCap", "0"},
          {"gBootFramebufferVmmoCap", "0"}}}}},
      {{"-m0x42000003:vmmo@9", "--", IMAGE_CORVANE}, {{"unread_messages", 0}}},
      {{"--late", "0x40000000:proc@5"}, {{"unread_messages", 1}}},
      {{"--raw=", "-m", "0x40000000"},
       {{"unread_messages", 1},
        {"scenario",
         {{{"bytes", ""},
           {"caps", {{{"kind", "endpoint"}, {"handle", nullptr}}}},
           {"late", false},
           {"count", 1}},
          {{"bytes", "0000004000000000"},
           {"type", "1073741824"},
           {"caps", {{{"kind", "proc"}, {"handle", nullptr}}}},
           {"late", false},
           {"count", 1}}}}}},
      {{"--raw=0000004000000000:0", "-m", "0x40000000"},
       {{"unread_messages", 1}}},
      {{"-m", "7", "--repeat", "3", "-m", "7"},
       {{"scenario",
         {{{"bytes", "0700000000000000"},
           {"type", "7"},
           {"caps", {{{"kind", "endpoint"}, {"handle", nullptr}}}},
           {"late", false},
           {"count", 4}}}}}},
      {{"-m", "0x40000001", "-m", "7"},
       {{"lines", {"Unexpected init type 7, continuing."}}}},
  };
  const std::string report = TempPath("report.json");
  for (const ScenarioCase& c : cases) {
    std::vector<std::string> args = {"--report", report};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (args.back() != IMAGE_CORVANE) args.push_back(IMAGE_CORVANE);
    CommandResult run = RunCommand(args);
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const Json r = ReadReport(report);
    EXPECT_EQ(r["exited"], true) << run.err;
    for (const auto& [key, value] : c.expected.items())
      EXPECT_EQ(r[key], value) << key;
  }
}

TEST(Report, OfAFault) {
  const std::string report = TempPath("report.json");
  CommandResult run = RunCommand({"--report", report, IMAGE_PROBE_NULL_WRITE});
  EXPECT_EQ(run.exit_code, 3) << run.err;
  const Json r = ReadReport(report);
  EXPECT_EQ(r["ending"], "signaled");
  EXPECT_EQ(r["exited"], false);
  EXPECT_EQ(r["status"], nullptr);
  EXPECT_EQ(r["signal"], "SIGSEGV");
  EXPECT_EQ(r["fault_address"], "0");
  EXPECT_TRUE(std::regex_match(r["fault_symbol"].get<std::string>(),
                               std::regex("WriteThroughNull\\+0x[0-9a-f]+")));
  EXPECT_EQ(r["calls"], Json::array());
  ASSERT_GE(r["stop"]["frames"].size(), 2u);
  const Json& top = r["stop"]["frames"][0];
  EXPECT_EQ(top["function"], "WriteThroughNull");
  EXPECT_EQ(top["line"], 9);
  EXPECT_TRUE(top["file"].get<std::string>().ends_with("/null_write.cpp"));
  EXPECT_EQ(r["stop"]["frames"][1]["function"], "main");
  EXPECT_EQ(r["stop"]["registers"]["cs"], "51");
  EXPECT_EQ(r["stop"]["registers"]["rip"], top["pc"]);
  EXPECT_EQ(r["unread_messages"], 7);
}

TEST(Report, OfATimeoutAndADeadlock) {
  const std::string report = TempPath("report.json");
  CommandResult spin = RunCommand(
      {"--report", report, "--timeout=0.5", "--empty", IMAGE_PROBE_SPIN});
  EXPECT_EQ(spin.exit_code, 3) << spin.err;
  Json r = ReadReport(report);
  EXPECT_EQ(r["ending"], "timed_out");
  EXPECT_EQ(r["timeout_seconds"], 0.5);
  EXPECT_EQ(r["signal"], nullptr);
  EXPECT_EQ(r["stop"]["frames"][0]["function"], "main");

  CommandResult stuck =
      RunCommand({"--report", report, "--empty", IMAGE_PROBE_RECV_FOREVER});
  EXPECT_EQ(stuck.exit_code, 3) << stuck.err;
  r = ReadReport(report);
  EXPECT_EQ(r["ending"], "deadlocked");
  EXPECT_NE(r["failure"].get<std::string>().find("waits for a message"),
            std::string::npos);
  ASSERT_EQ(r["calls"].size(), 1u);
  EXPECT_EQ(r["calls"][0]["result"], nullptr);
  EXPECT_EQ(r["calls"][0]["error"], nullptr);
}

// The report's directory holds the report and nothing else: no part of
// one under another name.
void ExpectOnlyTheReport(const std::string& report) {
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(report).parent_path()))
    EXPECT_EQ(entry.path(), report);
}

// A run that fails before the image runs still leaves a whole report that
// says so: gdb's port taken, or Ctrl-C while waiting for gdb.
TEST(Report, OfARunThatFailedBeforeTheImageRan) {
  const std::string report = TempPath("report.json");
  CommandResult busy = [&] {
    TakenPort taken;
    return RunCommand(
        {"--report", report, "--gdb", taken.port(), IMAGE_PROBE_SPIN});
  }();
  EXPECT_EQ(busy.exit_code, 4) << busy.err;
  Json r = ReadReport(report);
  EXPECT_EQ(r["ending"], "failed");
  EXPECT_TRUE(r["failure"].get<std::string>().starts_with(
      "gdb: cannot listen on 127.0.0.1:"))
      << r["failure"];
  EXPECT_EQ(r["calls"], Json::array());
  ExpectOnlyTheReport(report);

  Command waiting({"--report", report, "--gdb", "0", IMAGE_PROBE_SPIN});
  ASSERT_TRUE(waiting.ReadErrLine().value_or("").starts_with(
      "yennor-run: gdb: listening on"));
  waiting.Signal(SIGINT);
  CommandResult interrupted = waiting.Finish();
  EXPECT_EQ(interrupted.exit_code, 128 + SIGINT) << interrupted.err;
  r = ReadReport(report);
  EXPECT_EQ(r["ending"], "failed");
  EXPECT_EQ(r["failure"], "interrupted while waiting for gdb");
  ExpectOnlyTheReport(report);
}

// No process runs as this user, so the process limit counts only the run's:
// one for each backend, whose copies of a test may run at the same time.
uid_t UnusedUser() { return TestBackend() == Backend::kNotify ? 54322 : 54321; }

// yennor-run with `args` as UnusedUser(), allowed `processes` processes (the
// stand-in and the image each take one), in `dir`, which is
// entered first: the directories above it need not be that user's to
// enter. Its exit code; 126 when it could not become that user.
int RunWithProcessLimit(const std::vector<std::string>& args,
                        const std::string& dir, rlim_t processes) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = SpawnYennorRun(args, null, [&] {
    const rlimit limit{processes, processes};
    return chdir(dir.c_str()) == 0 && setgroups(0, nullptr) == 0 &&
           setgid(UnusedUser()) == 0 && setuid(UnusedUser()) == 0 &&
           setrlimit(RLIMIT_NPROC, &limit) == 0;
  });
  close(null);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Short of a process for the image, the report is still whole and says
// what failed.
TEST(Report, OfARunThatCouldNotStartItsProcess) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  const std::string report = TempPath("report.json");
  const std::filesystem::path dir = std::filesystem::path(report).parent_path();
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  int process_failures = 0;
  for (rlim_t processes = 1; processes <= 4; ++processes) {
    SCOPED_TRACE(std::to_string(processes) + " processes");
    std::filesystem::remove(report);
    const int exit_code = RunWithProcessLimit(
        {"--report", "report.json", IMAGE_CORVANE}, dir, processes);
    ASSERT_NE(exit_code, 126) << "cannot run as user " << UnusedUser();
    const Json r = ReadReport(report);
    EXPECT_EQ(r["ending"], exit_code == 0 ? "exited" : "failed");
    process_failures +=
        r["failure"] == "vfork: Resource temporarily unavailable";
    ExpectOnlyTheReport(report);
  }
  EXPECT_GT(process_failures, 0) << "no limit stopped the image's process";
}

// "-" is standard output: the report comes whole after the image's lines,
// not mixed with them, and no file of that name is made.
TEST(Report, ToADashGoesWholeToStandardOutput) {
  std::filesystem::remove("-");
  CommandResult run = RunCommand({"--report", "-", IMAGE_PROBE_DEBUG_LINES});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::string lines = RunCommand({IMAGE_PROBE_DEBUG_LINES}).out;
  ASSERT_TRUE(run.out.starts_with(lines)) << run.out;
  const Json r = Json::parse(run.out.substr(lines.size()), nullptr, false);
  ASSERT_FALSE(r.is_discarded()) << run.out;
  EXPECT_EQ(ReportProblems(r), std::vector<std::string>());
  EXPECT_EQ(r["status"], "1");
  EXPECT_EQ(r["lines"].size(), 5u);
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// Valid UTF-8 passes through; each byte that is not part of it reads back
// from its private-use code point; a valid sequence for one of those code
// points is escaped byte by byte, so nothing is ambiguous.
TEST(Report, TextThatIsNotUtf8ReadsBackByteForByte) {
  const struct {
    std::string bytes;
    std::string text;  // as the report writes it
  } cases[] = {
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
      {"caf\xe9", "caf\xee\xbf\xa9"},            // Latin-1 é: U+EFE9
      {"\x80", "\xee\xbe\x80"},                  // a lone continuation: U+EF80
      {"\xff\xfe", "\xee\xbf\xbf\xee\xbf\xbe"},  // never in UTF-8
      {"\xc3", "\xee\xbf\x83"},                  // cut short
      {"\xc0\xaf", "\xee\xbf\x80\xee\xbe\xaf"},  // overlong '/'
      {"\xed\xa0\x80", "\xee\xbf\xad\xee\xbe\xa0\xee\xbe\x80"},  // surrogate
      {"\xf4\x90\x80\x80",
       "\xee\xbf\xb4\xee\xbe\x90\xee\xbe\x80\xee\xbe\x80"},  // past U+10FFFF
      {"\xee\xbe\x80", "\xee\xbf\xae\xee\xbe\xbe\xee\xbe\x80"},  // U+EF80
      {"\xee\xbd\xbf", "\xee\xbd\xbf"},  // U+EF7F, just below: unchanged
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(ReportText(c.bytes), c.text);
    EXPECT_EQ(ReportBytes(ReportText(c.bytes)), c.bytes);
    // What a JSON writer and reader make of it changes nothing.
    EXPECT_EQ(
        ReportBytes(
            Json::parse(Json(ReportText(c.bytes)).dump()).get<std::string>()),
        c.bytes);
  }
}

// The probe writes `café` in UTF-8 and in Latin-1, and bytes no encoding
// has; the report holds each line as the image wrote it.
TEST(Report, LinesOfAnyBytesRoundTripThroughTheReport) {
  const std::string report = TempPath("report.json");
  CommandResult run = RunCommand({"--report", report, IMAGE_PROBE_HIGH_BYTES});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const Json r = ReadReport(report);
  const std::vector<std::string> written = {
      "caf\xc3\xa9", "caf\xe9", "\xff\xfe\x80 \xc3", "\xee\xbe\x80"};
  ASSERT_EQ(r["lines"].size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(ReportBytes(r["lines"][i].get<std::string>()), written[i]) << i;
    EXPECT_EQ(ReportBytes(r["calls"][i]["text"].get<std::string>()),
              written[i]);
  }
  EXPECT_EQ(r["lines"][0], "caf\xc3\xa9") << "valid UTF-8 is unchanged";
  // stdout still gets the bytes themselves.
  EXPECT_EQ(run.out, "caf\xc3\xa9\ncaf\xe9\n\xff\xfe\x80 \xc3\n\xee\xbe\x80\n");
}

// A report that breaks the schema is caught: the check is no formality.
TEST(Report, TheSchemaCheckFindsWhatIsWrong) {
  const std::string report = TempPath("report.json");
  RunCommand({"--report", report, IMAGE_PROBE_EXIT_STATUS});
  const Json good = ReadReport(report);
  ASSERT_TRUE(ReportProblems(good).empty());
  const struct {
    const char* what;
    std::function<void(Json&)> spoil;
    const char* problem;
  } cases[] = {
      {"a number for a 64-bit value", [](Json& r) { r["status"] = 48879; },
       "/status: 48879 is not of type"},
      {"a signed value", [](Json& r) { r["status"] = "-1"; },
       "/status: \"-1\" does not match"},
      {"a leading zero", [](Json& r) { r["calls"][0]["number"] = "01"; },
       "/calls/0/number: \"01\" does not match"},
      {"a field too many", [](Json& r) { r["extra"] = 1; },
       "/extra: is not allowed"},
      {"a field missing", [](Json& r) { r.erase("lines"); }, "has no lines"},
      {"an unknown ending", [](Json& r) { r["ending"] = "crashed"; },
       "/ending: \"crashed\" is not one of"},
      {"another version", [](Json& r) { r["schema_version"] = 2; },
       "/schema_version: is not 1"},
      {"a count as a string", [](Json& r) { r["unread_messages"] = "7"; },
       "/unread_messages: \"7\" is not of type"},
      {"a negative count", [](Json& r) { r["unread_messages"] = -1; },
       "/unread_messages: below 0"},
      {"a bad slot", [](Json& r) { r["slots"]["gSelfProcCap"] = true; },
       "/slots/gSelfProcCap: true is not of type"},
  };
  for (const auto& c : cases) {
    Json spoiled = good;
    c.spoil(spoiled);
    std::vector<std::string> problems = ReportProblems(spoiled);
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_NE(all.find(c.problem), std::string::npos) << c.what << ":\n" << all;
  }
}

}  // namespace
}  // namespace yhost::testing
