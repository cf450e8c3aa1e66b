#include "fuzz/fuzz_options.h"

#include <gtest/gtest.h>

namespace yhost::fuzz {
namespace {

Result<FuzzOptions> Parse(std::vector<std::string_view> args) {
  return ParseFuzzOptions(args);
}

TEST(FuzzOptions, ReadsEveryOption) {
  Result<FuzzOptions> o =
      Parse({"--corpus", "c", "--findings=f", "--max-time", "2.5", "--max-runs",
             "100", "--jobs", "4", "--seed", "0x10", "--fail-status",
             "3,0xBEEF", "--timeout", "0.5", "image"});
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->corpus_dir, "c");
  EXPECT_EQ(o->findings_dir, "f");
  EXPECT_EQ(o->max_time, 2.5);
  EXPECT_EQ(o->max_runs, 100u);
  EXPECT_EQ(o->jobs, 4u);
  EXPECT_EQ(o->seed, 16u);
  EXPECT_EQ(o->fail_statuses, (std::vector<uint64_t>{3, 0xBEEF}));
  EXPECT_EQ(o->timeout_seconds, 0.5);
  EXPECT_EQ(o->image, "image");
}

TEST(FuzzOptions, RefusesWhatItCannotUse) {
  const std::vector<std::vector<std::string_view>> bad = {
      {},
      {"a", "b"},
      {"--jobs", "0", "image"},
      {"--max-time", "-1", "image"},
      {"--fail-status", "3,,4", "image"},
      {"--seed", "x", "image"},
      {"--frobnicate", "image"},
      {"image", "--corpus"},
  };
  for (const auto& args : bad) EXPECT_FALSE(Parse(args)) << args.size();
}

}  // namespace
}  // namespace yhost::fuzz
