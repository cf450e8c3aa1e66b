// yennor-run's --repeat: a long run of one message without a command line
// too long for execve.
#include <gtest/gtest.h>

#include "image_runner.h"

namespace yhost::testing {
namespace {

TEST(RepeatOption, QueuesTheMessageBeforeItThatManyTimes) {
  CommandResult run =
      RunCommand({"--msg", "0x40000001", "--msg", "7", "--repeat", "3", "--msg",
                  "9", IMAGE_CORVANE});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "Unexpected init type 7, continuing.\n"
            "Unexpected init type 7, continuing.\n"
            "Unexpected init type 7, continuing.\n"
            "Unexpected init type 9, continuing.\n");
}

TEST(RepeatOption, OnceIsTheMessageAlone) {
  CommandResult run =
      RunCommand({"--msg", "0x40000001", "--raw", "0700000000000000",
                  "--repeat", "1", IMAGE_CORVANE});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Unexpected init type 7, continuing.\n");
}

TEST(RepeatOption, MisuseIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--repeat", "2"}, "--repeat must follow a --msg, --raw or --late"},
      {{"--msg", "7", "--trace", "--repeat", "2"}, "--repeat must follow"},
      {{"--msg", "7", "--repeat", "2", "--repeat", "2"},
       "--repeat must follow"},
      {{"--msg", "7", "--repeat", "0"}, "bad --repeat '0'"},
      {{"--msg", "7", "--repeat", "x"}, "bad --repeat 'x'"},
      {{"--msg", "7", "--repeat", "10000001"}, "bad --repeat '10000001'"},
      {{"--msg", "0x40000000:proc@5", "--repeat", "2"}, "pinned twice"},
      // Bounds on the whole scenario, so that no command line can take
      // more memory than the stand-in has.
      {{"--msg", "7", "--repeat", "10000000"},
       "the init messages would take more than 512 MiB of the stand-in's "
       "memory in all"},
      {{"--msg", "7", "--repeat", "2000000", "--msg", "7", "--repeat",
        "500000"},
       "more than 512 MiB of the stand-in's memory"},
      {{"--raw", std::string(2048, '0'), "--repeat", "1100000"},
       "more than 512 MiB of the stand-in's memory"},
      // A capability costs its object and its place in two queues, far
      // more than 16 bytes: this took 3.9 GB.
      {{"--raw", "00:16", "--repeat", "4000000"},
       "more than 512 MiB of the stand-in's memory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(IMAGE_CORVANE);
    CommandResult run = RunCommand(args);
    EXPECT_EQ(run.exit_code, 2) << ::testing::PrintToString(args);
    EXPECT_NE(run.err.find(c.error), std::string::npos)
        << ::testing::PrintToString(args) << "\n"
        << run.err;
  }
}

// A hundred thousand messages: the drain's calls, exactly. The time limit
// only guards against a hang: under the sanitizers, on a machine busy with
// the whole suite, the run has taken over two minutes.
TEST(RepeatOption, LongRunsDrainInFull) {
  const std::string report = TempPath("long.json");
  CommandResult run =
      RunCommand({"--msg", "0x40000000", "--repeat", "100000", "--timeout",
                  "600", "--report", report, IMAGE_CORVANE});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json r = ReadReport(report);
  size_t polls = 0;
  for (const nlohmann::json& call : r["calls"])
    polls += call["name"] == "YPortPoll";
  EXPECT_EQ(polls, 100001u);
  EXPECT_EQ(r["unread_messages"], 0);
  // The hundred thousand messages are one entry of the scenario.
  ASSERT_EQ(r["scenario"].size(), 1u);
  EXPECT_EQ(r["scenario"][0]["count"], 100000);
}

}  // namespace
}  // namespace yhost::testing
