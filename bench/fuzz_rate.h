// Runs a second while yennor-fuzz searches corvane's scenarios from its
// default init set, on one pinned CPU.
#pragma once

#include <string>

namespace ybench {

struct FuzzRate {
  std::string error;  // empty once measured
  int runs = 0;       // a search
  int searches = 0;
  double per_second = 0;  // the median search's
};

// Times `fuzz` searching `image` for a fixed number of runs with a fixed
// seed, pinned to `cpu`; its findings, of which there must be none, go
// under `findings_dir`.
FuzzRate MeasureFuzzRate(const std::string& fuzz, const std::string& image,
                         const std::string& findings_dir, int cpu);

}  // namespace ybench
