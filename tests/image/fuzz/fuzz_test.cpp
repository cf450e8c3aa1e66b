// yennor-fuzz on probes with planted faults: each is found with a fixed
// seed, filed under its ending and place, minimised, and replayed by
// yennor-run --scenario to the same ending; corvane gives no finding.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz/fuzz_case.h"
#include "fuzz/minimise.h"
#include "image_runner.h"

namespace yhost::testing {
namespace {

namespace fs = std::filesystem;

struct Fuzzed {
  int exit_code = -1;
  std::vector<fs::path> findings;
};

// yennor-fuzz with `args` on `image`, its findings in `dir`.
Fuzzed Fuzz(const std::string& image, const std::string& dir,
            const std::string& args) {
  fs::remove_all(dir);
  const std::string command = std::string(YENNOR_FUZZ) + " --findings " + dir +
                              " " + args + " " + image + " 2>/dev/null";
  const int status = std::system(command.c_str());
  Fuzzed out;
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error))
    out.findings.push_back(entry.path());
  return out;
}

uint64_t MessagesIn(const nlohmann::json& scenario) {
  uint64_t count = 0;
  for (const auto& m : scenario["scenario"])
    count += m["count"].get<uint64_t>();
  return count;
}

struct Planted {
  const char* name;
  std::string image;
  uint64_t runs;            // enough for the seed to find it
  std::string file_prefix;  // the finding's ending and place
  uint64_t messages;        // in the minimised scenario
  size_t injections;        // and its injections
  // Members the replay's report must have: its ending, status, signal,
  // lines.
  nlohmann::json replay;
  std::string fault_prefix;  // how the report's fault_symbol starts
};

// Test names say which probe; the whole struct is no help in a log.
void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

class PlantedFault : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedFault, IsFoundMinimisedAndReplays) {
  const Planted& p = GetParam();
  const std::string dir = TempPath(std::string("fuzz-") + p.name);
  const Fuzzed fuzzed =
      Fuzz(p.image, dir,
           "--seed 1 --timeout 2 --max-runs " + std::to_string(p.runs));
  EXPECT_EQ(fuzzed.exit_code, 1);
  ASSERT_EQ(fuzzed.findings.size(), 1u);
  const fs::path& file = fuzzed.findings[0];
  EXPECT_TRUE(file.filename().string().starts_with(p.file_prefix)) << file;
  const nlohmann::json scenario =
      nlohmann::json::parse(ReadFile(file), nullptr, false);
  EXPECT_EQ(MessagesIn(scenario), p.messages) << scenario.dump(1);
  EXPECT_EQ(scenario["injections"].size(), p.injections) << scenario.dump(1);

  const std::string report = dir + "/replay.json";
  const CommandResult replay =
      RunCommand({"--scenario", file.string(), "--report", report, p.image});
  const nlohmann::json ran = ReadReport(report);
  for (const auto& [member, value] : p.replay.items())
    EXPECT_EQ(ran[member], value) << member << "\n" << replay.err;
  if (p.injections > 0)
    EXPECT_EQ(ran["status"], scenario["injections"][0]["error_code"]);
  if (!p.fault_prefix.empty())
    EXPECT_TRUE(
        ran["fault_symbol"].get<std::string>().starts_with(p.fault_prefix))
        << ran["fault_symbol"];
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Probes, PlantedFault,
    ::testing::Values(
        // "Yen!", and nothing else, in one message of four bytes.
        Planted{"bytes",
                IMAGE_PROBE_FUZZ_BYTES,
                20'000,
                "sigsegv-PlantedByteFault+0x",
                1,
                0,
                {{"ending", "signaled"},
                 {"signal", "SIGSEGV"},
                 {"scenario",
                  {{{"bytes", "59656e21"},
                    {"caps", nlohmann::json::array()},
                    {"late", false},
                    {"count", 1}}}}},
                "PlantedByteFault+0x"},
        // 'Y', 'e' and 'n' at 1, 3 and 5 of a message of 8 bytes, tested
        // on one line: each byte that matches shows only a new branch
        // direction (a search by lines alone finds none in 20 000 runs).
        Planted{"branch",
                IMAGE_PROBE_FUZZ_BRANCH,
                5000,
                "sigsegv-PlantedBranchFault+0x",
                1,
                0,
                {{"ending", "signaled"}, {"signal", "SIGSEGV"}},
                "PlantedBranchFault+0x"},
        // Only a failure injected into the memory object's creation
        // reaches the crash; its line needs the heap, which the failure
        // refuses too, so the status is the error injected.
        Planted{"injected",
                IMAGE_PROBE_FUZZ_INJECTED,
                3000,
                "crash-main+0x",
                0,
                1,
                {{"ending", "exited"}, {"lines", nlohmann::json::array()}},
                ""},
        // 21 messages, the one giving the heap its address space among
        // them, are the fewest that fail the check.
        Planted{"count",
                IMAGE_PROBE_FUZZ_COUNT,
                3000,
                "check-main+0x",
                21,
                0,
                {{"ending", "exited"},
                 {"status", "4097"},
                 {"lines", {"crash: capability of the wrong type"}}},
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fuzz, FindsNothingInCorvane) {
  const std::string dir = TempPath("fuzz-corvane");
  const Fuzzed fuzzed = Fuzz(IMAGE_CORVANE, dir, "--seed 1 --max-runs 1500");
  EXPECT_EQ(fuzzed.exit_code, 0);
  EXPECT_TRUE(fuzzed.findings.empty());
  fs::remove_all(dir);
}

// A corpus file is judged as any case is: one that is a finding already
// (here the empty scenario, on which a receive waits for ever) is filed
// though the search makes no run of its own.
TEST(Fuzz, FilesASeedThatIsAFinding) {
  const std::string corpus = TempPath("fuzz-seed-corpus");
  fs::create_directories(corpus);
  std::ofstream(corpus + "/empty.json") << R"({"scenario": []})";
  const std::string dir = TempPath("fuzz-seed");
  const Fuzzed fuzzed = Fuzz(IMAGE_PROBE_RECV_FOREVER, dir,
                             "--seed 1 --max-runs 0 --corpus " + corpus);
  EXPECT_EQ(fuzzed.exit_code, 1);
  ASSERT_EQ(fuzzed.findings.size(), 1u);
  EXPECT_TRUE(
      fuzzed.findings[0].filename().string().starts_with("deadlock-main+0x"))
      << fuzzed.findings[0];
  fs::remove_all(dir);
  fs::remove_all(corpus);
}

// The minimiser alone, on a rule of its own: at least five messages, one
// of them starting with 'Y', fail.
TEST(Fuzz, MinimiseKeepsOnlyWhatTheFindingNeeds) {
  using fuzz::CaseMessage;
  using fuzz::FuzzCase;
  FuzzCase big;
  big.messages.push_back({{{'a', 'b'}, {{ObjectKind::kEndpoint}}}, 9});
  big.messages.push_back({{{'Y', 'e', 'n', '!'}, {{ObjectKind::kPort}}}, 40});
  big.injections.push_back({1, 2, 7, true});
  const auto fails = [](const FuzzCase& c) {
    uint64_t count = 0;
    bool y = false;
    for (const CaseMessage& m : c.messages) {
      count += m.count;
      y |= !m.message.bytes.empty() && m.message.bytes[0] == 'Y';
    }
    return count >= 5 && y;
  };
  const FuzzCase small = fuzz::Minimise(big, fails);
  ASSERT_EQ(small.messages.size(), 1u);
  EXPECT_EQ(small.messages[0].count, 5u);
  EXPECT_EQ(small.messages[0].message.bytes, std::vector<uint8_t>{'Y'});
  EXPECT_TRUE(small.messages[0].message.caps.empty());
  EXPECT_TRUE(small.injections.empty());
}

}  // namespace
}  // namespace yhost::testing
