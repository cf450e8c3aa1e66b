// The command line's bounds: each bounded option's, and the one on what its
// init messages may cost the stand-in, checked over the whole scenario.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/message_spec.h"
#include "run/options.h"

namespace yhost {
namespace {

bool Parses(const std::vector<std::string>& args, std::string* error) {
  std::vector<std::string_view> views(args.begin(), args.end());
  views.push_back("image");
  Result<RunOptions> options = ParseOptions(views);
  if (!options) *error = options.error();
  return options.ok();
}

InitMessage Raw(const std::string& spec) {
  Result<InitMessage> message = ParseRawMessage(spec);
  EXPECT_TRUE(message) << message.error();
  return message ? *message : InitMessage{};
}

// Each bound holds on both sides: its lowest and highest value are taken,
// and the first past each end is refused with the reason.
TEST(OptionBounds, EachEndIsTakenAndTheValuePastItRefused) {
  const struct {
    std::vector<std::string> args;
    const char* error;  // a piece of the refusal; null when it parses
  } cases[] = {
      {{"--timeout", "5e-324"}, nullptr},  // the least positive double
      {{"--timeout", "0"}, "bad --timeout '0'"},
      {{"--timeout", "1e6"}, nullptr},
      {{"--timeout", "1000000.0000000001"}, "bad --timeout"},  // next double
      {{"--gdb", "0"}, nullptr},
      {{"--gdb", "-1"}, "bad --gdb '-1'"},
      {{"--gdb", "65535"}, nullptr},
      {{"--gdb", "65536"}, "bad --gdb '65536'"},
      {{"--raw", "00:0"}, nullptr},
      {{"--raw", "00:-1"}, "bad capability count"},
      {{"--raw", "00:16"}, nullptr},
      {{"--raw", "00:17"}, "bad capability count"},
      {{"--msg", "7:port@1"}, nullptr},
      {{"--msg", "7:port@0"}, "bad handle"},
      {{"-e", "inject=Debug:error=EMPTY:when=1"}, nullptr},
      {{"-e", "inject=Debug:error=EMPTY:when=0"}, "bad when=0"},
      {{"--msg", "7", "--repeat", "1"}, nullptr},
      {{"--msg", "7", "--repeat", "0"}, "bad --repeat '0'"},
      // The count's own bound lets this through to the scenario's.
      {{"--msg", "7", "--repeat", "10000000"}, "more than 512 MiB"},
      {{"--msg", "7", "--repeat", "10000001"}, "bad --repeat '10000001'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string error;
    const bool parsed = Parses(c.args, &error);
    if (c.error == nullptr) {
      EXPECT_TRUE(parsed) << error;
      continue;
    }
    EXPECT_FALSE(parsed);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Every copy the stand-in makes of a message is charged, the allocator's
// share included, and a capability costs more than its 16 bytes.
TEST(MessageCost, GrowsWithBytesAndCapabilities) {
  const uint64_t empty = MessageCost(Raw(":0"));
  const uint64_t word = MessageCost(Raw("0700000000000000"));
  const uint64_t long_bytes = MessageCost(Raw(std::string(2048, '0') + ":0"));
  const uint64_t many_caps = MessageCost(Raw("00:16"));
  EXPECT_GE(empty, 2 * sizeof(InitMessage) + 32);
  EXPECT_GT(word, empty);
  // Two copies of the contents, each in a block of its own.
  EXPECT_GE(long_bytes, empty + 2 * 1024);
  // Sixteen grants, sixteen queued capabilities and sixteen objects.
  EXPECT_GE(many_caps, MessageCost(Raw("00:0")) + 16 * (16 + 16 + 16));
}

// Messages big enough that the bound is reached after a few thousand.
const std::string kBig = std::string(2 * 65536, '7') + ":16";

TEST(ScenarioLimit, HoldsAtTheBoundAndNotPastIt) {
  const uint64_t most = kMaxScenarioCost / MessageCost(Raw(kBig));
  ASSERT_GT(most, 1000u);
  std::string error;
  EXPECT_TRUE(Parses({"--raw", kBig, "--repeat", std::to_string(most)}, &error))
      << error;
  EXPECT_FALSE(
      Parses({"--raw", kBig, "--repeat", std::to_string(most + 1)}, &error));
  EXPECT_EQ(error,
            "the init messages would take more than 512 MiB of the "
            "stand-in's memory in all");
}

// A scenario that fills the bound to within less than the cheapest
// message: big messages, then empty ones.
std::vector<std::string> FullScenario() {
  const uint64_t big = MessageCost(Raw(kBig)), empty = MessageCost(Raw(":0"));
  const uint64_t bigs = kMaxScenarioCost / big;
  const uint64_t empties = (kMaxScenarioCost - bigs * big) / empty;
  return {"--raw", kBig, "--repeat", std::to_string(bigs),
          "--raw", ":0", "--repeat", std::to_string(empties)};
}

// The messages after the last --repeat, and those before the first, count
// as much as the repeated ones.
TEST(ScenarioLimit, CountsEveryMessageOfTheScenario) {
  std::string error;
  ASSERT_TRUE(Parses(FullScenario(), &error)) << error;
  struct Case {
    std::vector<std::string> message;
    bool first;
  };
  const Case cases[] = {{{"--late", "7"}, false}, {{"-m", "0x40000000"}, true}};
  for (const Case& c : cases) {
    std::vector<std::string> args = FullScenario();
    args.insert(c.first ? args.begin() : args.end(), c.message.begin(),
                c.message.end());
    EXPECT_FALSE(Parses(args, &error))
        << c.message[0] << " " << c.message[1] << (c.first ? " first" : "");
    EXPECT_NE(error.find("more than 512 MiB"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace yhost
