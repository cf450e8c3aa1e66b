#include "fuzz_rate.h"

#include <algorithm>
#include <vector>

#include "timed_run.h"

namespace ybench {
namespace {

constexpr int kRuns = 10'000;
constexpr int kSearches = 3;

}  // namespace

FuzzRate MeasureFuzzRate(const std::string& fuzz, const std::string& image,
                         const std::string& findings_dir, int cpu) {
  FuzzRate rate;
  rate.runs = kRuns;
  std::vector<double> per_second;
  for (int i = 0; i < kSearches; ++i) {
    // The whole search, from reading the image's lines on: start-up counts
    // against the rate.
    TimedRun timed =
        RunTimed({fuzz, "--max-runs", std::to_string(kRuns), "--seed",
                  std::to_string(i + 1), "--findings", findings_dir, image},
                 cpu);
    if (!timed.started || timed.exit_code != 0) {
      rate.error = "yennor-fuzz exited " + std::to_string(timed.exit_code);
      return rate;
    }
    per_second.push_back(kRuns / timed.seconds);
  }
  std::sort(per_second.begin(), per_second.end());
  rate.searches = kSearches;
  rate.per_second = per_second[kSearches / 2];
  return rate;
}

}  // namespace ybench
