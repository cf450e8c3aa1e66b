#include "batch_rate.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "timed_run.h"

namespace ybench {
namespace {

constexpr int kScenarios = 2000;
constexpr int kBatches = 7;

// The default init set, a short one, none, an unexpected message and a
// short message: corvane's every ending in a handful of calls.
const char* const kDocuments[] = {
    R"({"scenario": [{"bytes": "0000004000000000", "caps": [{"kind": "proc"}]}, {"bytes": "0100004000000000", "caps": [{"kind": "vmas"}]}, {"bytes": "0000004100000000", "caps": [{"kind": "endpoint"}]}, {"bytes": "0000004200000000", "caps": [{"kind": "vmmo"}]}, {"bytes": "0100004200000000", "caps": [{"kind": "vmmo"}]}, {"bytes": "0200004200000000", "caps": [{"kind": "vmmo"}]}, {"bytes": "0300004200000000", "caps": [{"kind": "vmmo"}]}]})",
    R"({"scenario": [{"bytes": "0000004000000000", "caps": [{"kind": "proc"}]}]})",
    R"({"scenario": []})",
    R"({"scenario": [{"bytes": "0700000000000000", "caps": [{"kind": "endpoint"}]}]})",
    R"({"scenario": [{"bytes": "01020304", "caps": []}]})",
};

}  // namespace

BatchRate MeasureBatchRate(const std::string& run, const std::string& image,
                           const std::string& batch_path, int cpu) {
  BatchRate rate;
  {
    std::ofstream batch(batch_path);
    for (int i = 0; i < kScenarios; ++i)
      batch << kDocuments[i % std::size(kDocuments)] << "\n";
    if (!batch) {
      rate.error = "cannot write " + batch_path;
      return rate;
    }
  }
  std::vector<double> rates;
  for (int i = 0; i < kBatches; ++i) {
    TimedRun timed = RunTimed(
        {run, "--batch", batch_path, "--report", "/dev/null", image}, cpu);
    // Some scenarios end with a non-zero status by design: 1 is expected.
    if (!timed.started || timed.exit_code > 1) {
      rate.error = "the batch did not run (exit code " +
                   std::to_string(timed.exit_code) + ")";
      return rate;
    }
    rates.push_back(kScenarios / timed.seconds);
  }
  std::sort(rates.begin(), rates.end());
  rate.scenarios = kScenarios;
  rate.batches = kBatches;
  rate.per_second = rates[rates.size() / 2];
  return rate;
}

}  // namespace ybench
