// Scenarios a second in a --batch: a file of corvane's small scenarios, run
// whole by one pinned yennor-run, its reports thrown away.
#pragma once

#include <string>

namespace ybench {

struct BatchRate {
  std::string error;  // empty once measured
  int scenarios = 0;  // a batch
  int batches = 0;
  double per_second = 0;  // the median batch's
};

// Writes the batch to `batch_path` and times `run --batch` on `image`,
// pinned to `cpu`.
BatchRate MeasureBatchRate(const std::string& run, const std::string& image,
                           const std::string& batch_path, int cpu);

}  // namespace ybench
