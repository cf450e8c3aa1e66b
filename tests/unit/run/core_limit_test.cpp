// --core-limit SIZE: a byte count, or K, M or G of them, within its bounds
// on both sides.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/options.h"

namespace yhost {
namespace {

std::optional<uint64_t> CoreLimit(const std::string& size) {
  const std::vector<std::string_view> args = {"--core", "core", "--core-limit",
                                              size, "image"};
  Result<RunOptions> options = ParseOptions(args);
  if (!options) return std::nullopt;
  return options->core_limit;
}

TEST(CoreLimit, TakesSizesFromOnePageToATebibyte) {
  struct Case {
    const char* size;
    std::optional<uint64_t> bytes;
  };
  const Case kCases[] = {
      {"4096", 4096},
      {"4K", 4096},
      {"0x1000", 4096},
      {"4095", std::nullopt},
      {"3K", std::nullopt},
      {"0", std::nullopt},
      {"256M", uint64_t{256} << 20},
      {"3G", uint64_t{3} << 30},
      {"1024G", uint64_t{1} << 40},
      {"1099511627776", uint64_t{1} << 40},
      {"1099511627777", std::nullopt},
      {"1025G", std::nullopt},
      // 2^64 bytes: the suffix must not wrap a count around.
      {"17179869184G", std::nullopt},
      {"", std::nullopt},
      {"K", std::nullopt},
      {"1T", std::nullopt},
      {"1k", std::nullopt},
      {"1KB", std::nullopt},
      {"-4K", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(CoreLimit(c.size), c.bytes);
  }
}

}  // namespace
}  // namespace yhost
