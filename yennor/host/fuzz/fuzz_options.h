// yennor-fuzz's command line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace yhost::fuzz {

struct FuzzOptions {
  std::string image;
  std::string corpus_dir;  // empty: in memory only
  std::string findings_dir = "findings";
  double max_time = 0;  // seconds; 0: no limit
  uint64_t max_runs = UINT64_MAX;
  unsigned jobs = 1;
  uint64_t seed = 0;
  bool seed_given = false;
  std::vector<uint64_t> fail_statuses;
  double timeout_seconds = 1;  // each run's
  bool help = false;
};

// Parses the arguments after the program name; a failure is a usage error.
Result<FuzzOptions> ParseFuzzOptions(std::span<const std::string_view> args);

// The --help text, ending in a newline.
std::string_view FuzzUsage();

}  // namespace yhost::fuzz
