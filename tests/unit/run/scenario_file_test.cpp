// --scenario's document: what it sets of a run, what it leaves to the
// command line, and the refusal of each member it cannot take.
#include "run/scenario_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "kernel/scenario.h"

namespace yhost {
namespace {

// A report's members, as it writes them, results among them.
constexpr char kReport[] = R"({
  "schema_version": 1, "image": "corvane",
  "scenario": [
    {"bytes": "0100004000000000", "type": "1073741825",
     "caps": [{"kind": "vmas", "handle": null}], "late": false, "count": 1},
    {"bytes": "07", "caps": [{"kind": "endpoint", "handle": "9"}],
     "late": true, "count": 3}],
  "timeout_seconds": 2.5, "count_instructions": true,
  "injections": [{"call": "YDebug", "number": "5", "error": null,
                  "error_code": "4", "first": 2, "onward": false}],
  "calls": [], "ending": "exited", "status": "0", "wall_seconds": 0.01})";

TEST(ScenarioFile, AReportSetsItsMessagesInjectionsLimitAndCounting) {
  RunOptions options;
  options.scenario = DefaultScenario();
  ASSERT_TRUE(ApplyScenarioFile(kReport, &options));
  const std::vector<InitMessage>& messages = options.scenario.messages;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].bytes, InitTypeBytes(0x40000001));
  ASSERT_EQ(messages[0].caps.size(), 1u);
  EXPECT_EQ(messages[0].caps[0].pinned, 0u);
  EXPECT_FALSE(messages[0].late);
  EXPECT_EQ(messages[0].count, 1u);
  EXPECT_EQ(messages[1].count, 3u);
  EXPECT_EQ(messages[1].bytes, std::vector<uint8_t>{7});
  EXPECT_EQ(messages[1].caps[0].pinned, 9u);
  EXPECT_TRUE(messages[1].late);
  ASSERT_EQ(options.injections.size(), 1u);
  EXPECT_EQ(options.injections[0].number, 5u);
  EXPECT_EQ(options.injections[0].error, 4u);
  EXPECT_EQ(options.injections[0].first, 2u);
  EXPECT_FALSE(options.injections[0].onward);
  EXPECT_EQ(options.timeout_seconds, 2.5);
  EXPECT_TRUE(options.count_instructions);
}

// --timeout and --count-instructions on the command line stand; an empty
// scenario is no messages, not the default set.
TEST(ScenarioFile, TheCommandLineKeepsItsTimeLimitAndCounting) {
  RunOptions options;
  options.scenario = DefaultScenario();
  options.timeout_seconds = 30;
  options.timeout_given = true;
  options.count_instructions = true;
  ASSERT_TRUE(ApplyScenarioFile(
      R"({"scenario": [], "timeout_seconds": 1, "count_instructions": false})",
      &options));
  EXPECT_TRUE(options.scenario.messages.empty());
  EXPECT_EQ(options.timeout_seconds, 30);
  EXPECT_TRUE(options.count_instructions);
}

TEST(ScenarioFile, EachBadMemberIsRefusedByName) {
  const struct {
    const char* document;
    const char* error;  // a piece of the refusal
  } cases[] = {
      {"", "not a JSON document"},
      {"[]", "no \"scenario\""},
      {R"({"injections": []})", "no \"scenario\""},
      {R"({"scenario": {}})", "\"scenario\" is an array"},
      {R"({"scenario": [{"bytes": "0"}]})", "message 1: a message's \"bytes\""},
      {R"({"scenario": [{"bytes": "", "count": 0}]})", "\"count\""},
      {R"({"scenario": [{"bytes": "", "count": -1}]})", "\"count\""},
      {R"({"scenario": [{"bytes": "", "late": 1}]})", "\"late\""},
      {R"({"scenario": [{"bytes": "", "caps": [{"kind": "nope"}]}]})",
       "unknown capability kind \"nope\""},
      {R"({"scenario": [{"bytes": "", "caps": [{"kind": "endpoint",
           "handle": 9}]}]})",
       "\"handle\""},
      {R"({"scenario": [{"bytes": ""}, {"bytes": "", "count": 1e30}]})",
       "message 2: a message's \"count\""},
      {R"({"scenario": [{"bytes": "", "count": 18446744073709551615}]})",
       "message 1: the init messages would take more than 512 MiB"},
      {R"({"scenario": [], "injections": [{"number": 5, "error_code": "4"}]})",
       "an injection has"},
      {R"({"scenario": [], "injections": [{"number": "5", "error_code": "4",
           "first": 0}]})",
       "an injection has"},
      {R"({"scenario": [], "timeout_seconds": 0})", "\"timeout_seconds\""},
      {R"({"scenario": [], "timeout_seconds": 1e7})", "\"timeout_seconds\""},
      {R"({"scenario": [], "timeout_seconds": "1"})", "\"timeout_seconds\""},
      {R"({"scenario": [], "count_instructions": 1})",
       "\"count_instructions\""},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.scenario = DefaultScenario();
    Status applied = ApplyScenarioFile(c.document, &options);
    ASSERT_FALSE(applied) << c.document;
    EXPECT_NE(applied.error().find(c.error), std::string::npos)
        << c.document << ": " << applied.error();
    // A refused document leaves the run as the command line made it.
    EXPECT_EQ(options.scenario.messages, DefaultScenario().messages)
        << c.document;
  }
}

// A file past the bound is refused without being read whole (a sparse
// one here); one at the path that cannot be opened says why.
TEST(ScenarioFile, AFileTooLargeOrMissingIsRefused) {
  char path[] = "/tmp/scenario_file_test.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t{64} << 20) + 1), 0);
  close(fd);
  RunOptions options;
  options.scenario_path = path;
  Status read = ReadScenarioFile(&options);
  unlink(path);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("File too large"), std::string::npos)
      << read.error();
  options.scenario_path = path;
  read = ReadScenarioFile(&options);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("No such file"), std::string::npos)
      << read.error();
}

}  // namespace
}  // namespace yhost
