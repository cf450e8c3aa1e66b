// corvane against the reference model: fixed cases that pin the model to
// the program's documented behaviour, a fixed-seed slice of generated
// scenarios, and the yennor-run command line that replays them.
#include "scenario.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "check.h"
#include "image_runner.h"
#include "model.h"
#include "run/exit_code.h"
#include "run/options.h"

namespace scen {
namespace {

using yhost::ObjectKind;

constexpr uint64_t kSliceSeed = 0x5CE0A210;
constexpr int kShards = 4;
constexpr int kPerShard = 150;

const Paths kPaths = {IMAGE_CORVANE, YENNOR_RUN};

uint64_t SliceSeed(int index) { return kSliceSeed + index; }

InitScenario Of(std::vector<Entry> entries) {
  InitScenario scenario;
  scenario.entries = std::move(entries);
  return scenario;
}

Entry Vmas(uint64_t pin = 0) {
  return Typed(kSelfVmasType, ObjectKind::kAddressSpace, pin);
}

Entry Unknown(uint64_t type, uint64_t pin = 0) {
  return Typed(type, ObjectKind::kEndpoint, pin);
}

std::vector<Entry> Repeat(const Entry& entry, size_t count) {
  return std::vector<Entry>(count, entry);
}

std::vector<Entry> Cat(std::vector<Entry> a, const std::vector<Entry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The builder's blocks for one line: a 32-byte block for the 21-byte
// prefix, doubled to 64 for the digits (past 11 of them) or the suffix,
// and the String of the text and its NUL.
TEST(ScenarioModel, LineAllocationsFollowTheBuilderGrowth) {
  const std::pair<uint64_t, std::vector<uint64_t>> cases[] = {
      {7, {32, 64, 36}},
      {0, {32, 64, 36}},
      {16, {32, 64, 37}},
      {99999999999, {32, 64, 46}},   // 11 digits fill the 32-byte block
      {100000000000, {32, 64, 47}},  // the 12th grows it by a byte push
      {UINT64_MAX, {32, 64, 55}},
  };
  for (const auto& [type, blocks] : cases) {
    EXPECT_EQ(LineAllocations(type), blocks) << type;
  }
}

struct FixedCase {
  const char* name;
  InitScenario scenario;
  uint64_t status;
  size_t lines;
  std::map<int, uint64_t> slots;  // slot index -> value; the rest 0
  uint64_t unread;
};

// Worked out by hand from the program's documented behaviour and the
// stand-in's numbering (init port 1, then handles in delivery order), and
// checked against both the model and the real image.
std::vector<FixedCase> FixedCases() {
  const Entry seven = Unknown(7);
  return {
      {"empty port", Of({}), 0, 0, {}, 0},
      {"table in order, unpinned",
       Of({Typed(0x40000000, ObjectKind::kProcess),
           Typed(0x40000001, ObjectKind::kAddressSpace),
           Typed(0x41000000, ObjectKind::kEndpoint),
           Typed(0x42000000, ObjectKind::kMemoryObject),
           Typed(0x42000001, ObjectKind::kMemoryObject),
           Typed(0x42000002, ObjectKind::kMemoryObject),
           Typed(0x42000003, ObjectKind::kMemoryObject)}),
       0,
       0,
       {{0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 8}},
       0},
      {"later duplicate wins",
       Of({Typed(0x40000000, ObjectKind::kProcess, 3),
           Typed(0x40000000, ObjectKind::kProcess, 9)}),
       0,
       0,
       {{0, 9}},
       0},
      {"pinned 1 moves the init port, the next unpinned skips pins",
       Of({Typed(0x40000000, ObjectKind::kProcess, 1),
           Typed(0x41000000, ObjectKind::kEndpoint, 3),
           Typed(0x42000000, ObjectKind::kMemoryObject)}),
       0,
       0,
       {{0, 1}, {2, 3}, {3, 4}},
       0},
      {"the heap's memory object takes a handle",
       Of({Vmas(), seven, Typed(0x42000003, ObjectKind::kMemoryObject)}),
       0,
       1,
       {{1, 2}, {6, 5}},
       0},
      {"unexpected type before the address space",
       Of({seven, Vmas(5)}),
       4096,
       0,
       {},
       1},
      {"address space slot holding a process",
       Of({Typed(kSelfVmasType, ObjectKind::kProcess, 4), seven}),
       4097,
       0,
       {{1, 4}},
       0},
      {"496 lines fit",
       Of(Cat({Vmas(2)}, Repeat(seven, 496))),
       0,
       496,
       {{1, 2}},
       0},
      {"the 497th line exhausts the heap",
       Of(Cat(Cat({Vmas(2)}, Repeat(seven, 497)),
              {Typed(0x40000000, ObjectKind::kProcess, 9)})),
       48879,
       496,
       {{1, 2}},
       1},
      {"4 bytes and a capability",
       Of({Raw({1, 2, 3, 4}, 1), Vmas()}),
       8,
       0,
       {},
       1},
      {"8 bytes and no capability",
       Of({Vmas(6), Raw(yhost::InitTypeBytes(0x40000000), 0)}),
       8,
       0,
       {{1, 6}},
       0},
      {"9 bytes stay queued",
       Of({Raw(std::vector<uint8_t>(9), 1), Vmas()}),
       7,
       0,
       {},
       2},
      {"two capabilities stay queued",
       Of({Raw(yhost::InitTypeBytes(7), 2)}),
       7,
       0,
       {},
       1},
      {"late messages are never read",
       Of({Typed(0x40000000, ObjectKind::kProcess, 5, true), Vmas(6),
           Typed(0x41000000, ObjectKind::kEndpoint, 7, true)}),
       0,
       0,
       {{1, 6}},
       2},
      {"late messages are not released by an early end",
       Of({Typed(0x40000000, ObjectKind::kProcess, 5, true), Raw({}, 0),
           Vmas()}),
       8,
       0,
       {},
       1},
  };
}

TEST(ScenarioModel, FixedCasesAgreeWithModelAndImage) {
  for (const FixedCase& c : FixedCases()) {
    Expected model = Model(c.scenario);
    EXPECT_EQ(model.status, c.status) << c.name;
    EXPECT_EQ(model.lines.size(), c.lines) << c.name;
    std::array<uint64_t, 7> slots = {};
    for (const auto& [slot, value] : c.slots) slots[slot] = value;
    EXPECT_EQ(model.slots, slots) << c.name;
    EXPECT_EQ(model.unread, c.unread) << c.name;
    std::optional<std::string> finding =
        CheckScenario(c.scenario, kPaths, yhost::testing::TestBackend());
    EXPECT_FALSE(finding) << c.name << "\n" << *finding;
  }
}

// A mismatch names the seed, the messages, what differs and a command that
// replays it.
TEST(ScenarioModel, FindingShowsSeedDifferenceAndReplay) {
  InitScenario scenario = Of({Vmas(3), Unknown(7, 4)});
  scenario.seed = 12345;
  Expected wrong = Model(scenario);
  wrong.status = 99;
  wrong.slots[1] = 8;
  wrong.lines.push_back("extra");
  yhost::RunResult run =
      yhost::testing::RunImageAt(IMAGE_CORVANE, ToKernelScenario(scenario));
  std::string differences = Differences(wrong, FromRun(run));
  EXPECT_NE(differences.find("status: model 99, run 0"), std::string::npos)
      << differences;
  EXPECT_NE(differences.find("gSelfVmasCap: model 8, run 3"), std::string::npos)
      << differences;
  EXPECT_NE(differences.find("lines: 2 expected, 1 run; first difference at 1"),
            std::string::npos)
      << differences;
  EXPECT_EQ(Differences(Model(scenario), FromRun(run)), "");
  std::string finding = Finding(scenario, kPaths, differences);
  EXPECT_NE(finding.find("scenario seed 12345 (0x3039)"), std::string::npos);
  EXPECT_NE(finding.find(std::string("replay: ") + YENNOR_RUN +
                         " --report report.json --msg=0x40000001:vmas@3"
                         " --msg=0x7:endpoint@4 " +
                         IMAGE_CORVANE),
            std::string::npos)
      << finding;
}

class ScenarioSlice : public ::testing::TestWithParam<int> {};

TEST_P(ScenarioSlice, RunsAgreeWithTheModel) {
  int findings = 0;
  for (int i = 0; i < kPerShard; ++i) {
    InitScenario scenario = Generate(SliceSeed(GetParam() * kPerShard + i));
    if (std::optional<std::string> finding =
            CheckScenario(scenario, kPaths, yhost::testing::TestBackend())) {
      ADD_FAILURE() << *finding;
      if (++findings == 3) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, ScenarioSlice, ::testing::Range(0, kShards));

// The slice is worth running only while the generator keeps reaching every
// way a drain can end.
TEST(ScenarioGenerator, SliceReachesEveryEnding) {
  std::map<uint64_t, int> statuses;
  int late_unread = 0, pinned = 0, unpinned = 0, empty = 0, long_runs = 0;
  std::set<size_t> raw_bytes, raw_caps;
  for (int i = 0; i < kShards * kPerShard; ++i) {
    InitScenario scenario = Generate(SliceSeed(i));
    Expected model = Model(scenario);
    ++statuses[model.status];
    if (model.status == 0 && model.unread > 0) ++late_unread;
    if (scenario.entries.empty()) ++empty;
    if (scenario.entries.size() >= 300) ++long_runs;
    for (const Entry& entry : scenario.entries) {
      for (const yhost::CapGrant& cap : entry.message.caps) {
        ++(cap.pinned != 0 ? pinned : unpinned);
      }
      if (entry.raw) {
        raw_bytes.insert(entry.message.bytes.size());
        raw_caps.insert(entry.message.caps.size());
      }
    }
  }
  for (uint64_t status : {0, 7, 8, 4096, 4097, 48879}) {
    EXPECT_GE(statuses[status], 5) << "status " << status;
  }
  EXPECT_GE(late_unread, 10);
  EXPECT_GE(empty, 3);
  EXPECT_GE(long_runs, 20);
  EXPECT_GE(pinned, 1000);
  EXPECT_GE(unpinned, 1000);
  EXPECT_EQ(raw_bytes.size(), 17u) << "raw messages of 0 to 16 bytes";
  EXPECT_EQ(raw_caps.size(), 3u) << "raw messages of 0 to 2 capabilities";
}

// Different seeds give different scenarios; the same seed the same one.
TEST(ScenarioGenerator, SeedDecidesTheScenario) {
  EXPECT_EQ(MessageOptions(Generate(77)), MessageOptions(Generate(77)));
  int same = 0;
  for (uint64_t seed = 0; seed < 50; ++seed) {
    if (MessageOptions(Generate(seed)) == MessageOptions(Generate(seed + 1)))
      ++same;
  }
  EXPECT_LE(same, 5);
}

void ExpectSameMessages(const yhost::Scenario& a, const yhost::Scenario& b,
                        const std::string& where) {
  ASSERT_EQ(a.messages.size(), b.messages.size()) << where;
  for (size_t i = 0; i < a.messages.size(); ++i) {
    const yhost::InitMessage& x = a.messages[i];
    const yhost::InitMessage& y = b.messages[i];
    EXPECT_EQ(x.bytes, y.bytes) << where << " message " << i;
    EXPECT_EQ(x.late, y.late) << where << " message " << i;
    ASSERT_EQ(x.caps.size(), y.caps.size()) << where << " message " << i;
    for (size_t c = 0; c < x.caps.size(); ++c) {
      EXPECT_EQ(x.caps[c].kind, y.caps[c].kind) << where << " message " << i;
      EXPECT_EQ(x.caps[c].pinned, y.caps[c].pinned)
          << where << " message " << i;
    }
  }
}

// yennor-run's parser turns the replay options back into exactly the
// scenario that ran in-process.
TEST(ScenarioReplay, OptionsParseBackToTheScenario) {
  for (int i = 0; i < kShards * kPerShard; ++i) {
    InitScenario scenario = Generate(SliceSeed(i));
    std::vector<std::string> args = MessageOptions(scenario);
    args.push_back(IMAGE_CORVANE);
    std::vector<std::string_view> views(args.begin(), args.end());
    yhost::Result<yhost::RunOptions> options = yhost::ParseOptions(views);
    ASSERT_TRUE(options) << "seed " << scenario.seed << ": " << options.error();
    ExpectSameMessages(ToKernelScenario(scenario), options->scenario,
                       "seed " + std::to_string(scenario.seed));
  }
}

// The replay line printed with a finding, run as a command, shows what the
// in-process run showed: one scenario of each ending from the slice.
TEST(ScenarioReplay, CommandReproducesTheInProcessRun) {
  std::map<uint64_t, int> replayed;
  std::string report = yhost::testing::TempPath("report.json");
  for (int i = 0; i < kShards * kPerShard; ++i) {
    InitScenario scenario = Generate(SliceSeed(i));
    Expected model = Model(scenario);
    if (replayed[model.status]++ >= 2) continue;
    std::vector<std::string> args = ReplayCommand(scenario, kPaths, report);
    args.erase(args.begin());  // RunCommand supplies the program
    yhost::testing::CommandResult command = yhost::testing::RunCommand(args);
    yhost::RunResult run =
        yhost::testing::RunImageAt(IMAGE_CORVANE, ToKernelScenario(scenario));
    const std::string where = "seed " + std::to_string(scenario.seed);

    std::string out;
    for (const std::string& line : run.lines) out += line + "\n";
    EXPECT_EQ(command.out, out) << where;
    EXPECT_EQ(command.exit_code, yhost::ExitCode(run.outcome)) << where;
    EXPECT_TRUE(command.err.ends_with(
        "yennor-run: " + yhost::Describe(run.outcome) + "\n"))
        << where << "\n"
        << command.err;

    Observed observed = FromReport(yhost::testing::ReadReport(report));
    observed.lines = run.lines;  // stdout, checked above
    EXPECT_EQ(Differences(Model(scenario), observed), "") << where;
    EXPECT_EQ(Differences(Model(scenario), FromRun(run)), "") << where;
  }
  for (uint64_t status : {0, 7, 8, 4096, 4097, 48879}) {
    EXPECT_GE(replayed[status], 1) << "status " << status;
  }
}

// A report is a scenario file: replayed with --scenario, the run writes
// the same report, its wall time aside, and prints the same. Every tenth
// scenario of the slice, which reaches every ending.
TEST(ScenarioReplay, AReportReplaysItsRunThroughScenario) {
  const std::string first = yhost::testing::TempPath("first.json");
  const std::string second = yhost::testing::TempPath("second.json");
  for (int i = 0; i < kShards * kPerShard; i += 10) {
    InitScenario scenario = Generate(SliceSeed(i));
    const std::string where = "seed " + std::to_string(scenario.seed);
    std::vector<std::string> args = ReplayCommand(scenario, kPaths, first);
    args.erase(args.begin());  // RunCommand supplies the program
    yhost::testing::CommandResult ran = yhost::testing::RunCommand(args);
    yhost::testing::CommandResult replayed = yhost::testing::RunCommand(
        {"--scenario", first, "--report", second, IMAGE_CORVANE});
    EXPECT_EQ(replayed.exit_code, ran.exit_code) << where;
    EXPECT_EQ(replayed.out, ran.out) << where;
    EXPECT_EQ(replayed.err, ran.err) << where;
    nlohmann::json original = yhost::testing::ReadReport(first);
    nlohmann::json replay = yhost::testing::ReadReport(second);
    ASSERT_TRUE(original.contains("scenario")) << where;
    original.erase("wall_seconds");
    replay.erase("wall_seconds");
    EXPECT_EQ(replay, original) << where;
  }
}

// A batch of reports of the slice, each a line: every line's report is the
// one its scenario's single run wrote. Every eighth scenario, which reaches
// every ending.
TEST(ScenarioReplay, ABatchWritesEachScenariosSingleRunReport) {
  const std::string single = yhost::testing::TempPath("single.json");
  std::vector<std::string> expected;
  std::string batch;
  std::set<uint64_t> statuses;
  for (int i = 0; i < kShards * kPerShard; i += 8) {
    InitScenario scenario = Generate(SliceSeed(i));
    statuses.insert(Model(scenario).status);
    std::vector<std::string> args = ReplayCommand(scenario, kPaths, single);
    args.erase(args.begin());  // RunCommand supplies the program
    yhost::testing::RunCommand(args);
    const std::string report = yhost::testing::ReadFile(single);
    expected.push_back(yhost::testing::BatchForm(report));
    batch += yhost::testing::OneLineReport(report) + "\n";
  }
  const std::string batch_path = yhost::testing::TempPath("batch.jsonl");
  std::ofstream(batch_path) << batch;
  yhost::testing::CommandResult ran =
      yhost::testing::RunCommand({"--batch", batch_path, IMAGE_CORVANE});
  EXPECT_EQ(ran.err, "");
  std::istringstream lines(ran.out);
  std::string line;
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line)) << "line " << i + 1;
    EXPECT_EQ(yhost::testing::BatchFormWithoutLine(line, i + 1), expected[i])
        << "line " << i + 1;
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;
  for (uint64_t status : {0, 7, 8, 4096, 4097, 48879})
    EXPECT_TRUE(statuses.count(status)) << "status " << status;
}

// Both backends make the same run of every scenario of the slice: the
// same output, closing line, exit code and report, its wall time aside.
// Every fifth scenario, which reaches every ending.
TEST(ScenarioBackends, NotifyWritesWhatPtraceWrites) {
  const std::string ptrace = yhost::testing::TempPath("ptrace.json");
  const std::string notify = yhost::testing::TempPath("notify.json");
  std::set<uint64_t> statuses;
  for (int i = 0; i < kShards * kPerShard; i += 5) {
    InitScenario scenario = Generate(SliceSeed(i));
    const std::string where = "seed " + std::to_string(scenario.seed);
    statuses.insert(Model(scenario).status);
    std::vector<std::string> args = ReplayCommand(scenario, kPaths, ptrace);
    args[0] = "--backend=ptrace";
    yhost::testing::CommandResult by_ptrace = yhost::testing::RunCommand(args);
    args = ReplayCommand(scenario, kPaths, notify);
    args[0] = "--backend=notify";
    yhost::testing::CommandResult by_notify = yhost::testing::RunCommand(args);
    EXPECT_EQ(by_notify.exit_code, by_ptrace.exit_code) << where;
    EXPECT_EQ(by_notify.out, by_ptrace.out) << where;
    EXPECT_EQ(by_notify.err, by_ptrace.err) << where;
    nlohmann::json expected = yhost::testing::ReadReport(ptrace);
    nlohmann::json report = yhost::testing::ReadReport(notify);
    ASSERT_TRUE(expected.contains("calls")) << where;
    expected.erase("wall_seconds");
    report.erase("wall_seconds");
    EXPECT_EQ(report, expected) << where;
  }
  EXPECT_EQ(statuses.size(), 6u);
}

}  // namespace
}  // namespace scen
