// --coverage FILE: the run's coverage, set up from the image's DWARF and
// merged into FILE at whatever end the run comes to.
#pragma once

#include <memory>

#include "base/result.h"
#include "coverage/coverage_run.h"
#include "elf/image_file.h"
#include "run/options.h"

namespace yhost {

// Null without --coverage; a failure (`image` not opened, or without a
// line table) is the command line's.
Result<std::unique_ptr<CoverageRun>> OpenCoverage(
    const RunOptions& options, const Result<ImageFile>& image);

// Merges what ran into --coverage's file; a failure says why nothing was
// added, the breakpoints that could not be set included.
Status WriteCoverage(const RunOptions& options, const CoverageRun& run);

}  // namespace yhost
