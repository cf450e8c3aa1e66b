// Runs a second while yennor-fuzz searches corvane's scenarios from its
// default init set, on one pinned CPU.
#pragma once

#include <string>

#include "row.h"

namespace ybench {

// `fuzz` is yennor-fuzz, `image` corvane; its findings, of which there must
// be none, go under `findings_dir`. Timed pinned to `cpu`.
Row FuzzRateRow(const std::string& fuzz, const std::string& image,
                const std::string& findings_dir, int cpu);

}  // namespace ybench
