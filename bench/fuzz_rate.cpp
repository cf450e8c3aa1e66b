#include "fuzz_rate.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "timed_run.h"

namespace ybench {
namespace {

constexpr int kRuns = 10'000;
constexpr int kSearches = 3;
constexpr double kBudget = 1000;

}  // namespace

Row FuzzRateRow(const std::string& fuzz, const std::string& image,
                const std::string& findings_dir, int cpu) {
  std::fprintf(stderr,
               "yennor-bench: runs a second while fuzzing corvane "
               "(about 25 s)\n");
  Row row{
      "runs a second while `yennor-fuzz` searches corvane, pinned to one "
      "CPU",
      "", "≥ 1 000", false};
  std::vector<double> per_second;
  for (int i = 0; i < kSearches; ++i) {
    // The whole search, from reading the image's lines on: start-up counts
    // against the rate.
    TimedRun timed =
        RunTimed({fuzz, "--max-runs", std::to_string(kRuns), "--seed",
                  std::to_string(i + 1), "--findings", findings_dir, image},
                 cpu);
    if (!timed.started || timed.exit_code != 0) {
      row.measured = "yennor-fuzz exited " + std::to_string(timed.exit_code);
      return row;
    }
    per_second.push_back(kRuns / timed.seconds);
  }
  std::sort(per_second.begin(), per_second.end());
  const double median = per_second[kSearches / 2];
  char measured[96];
  std::snprintf(measured, sizeof(measured),
                "%.0f (median of %d searches of %d runs)", median, kSearches,
                kRuns);
  row.measured = measured;
  row.holds = median >= kBudget;
  return row;
}

}  // namespace ybench
