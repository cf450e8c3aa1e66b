#include "covered_run.h"

#include <gtest/gtest.h>

#include <string_view>

#include "coverage/code_point_cache.h"
#include "coverage/coverage_run.h"
#include "coverage/merge_file.h"
#include "elf/image_file.h"

namespace yhost::testing {
namespace {

constexpr std::string_view kCoverageFile = YENNOR_COVERAGE_FILE;

}  // namespace

RunResult RunImageCovered(const std::string& image_path, Kernel kernel,
                          const TraceOptions& options) {
  return RunImageCoveredInto(std::string(kCoverageFile), image_path,
                             std::move(kernel), options);
}

RunResult RunImageCoveredInto(const std::string& tracefile,
                              const std::string& image_path, Kernel kernel,
                              const TraceOptions& options) {
  if (tracefile.empty() || options.debugger || options.count_instructions)
    return RunImage(image_path, std::move(kernel), options);
  Result<ImageFile> image = ImageFile::Open(image_path);
  if (!image) return RunImage(image_path, std::move(kernel), options);
  Result<CodePoints> points = CachedCodePoints(*image, PathFilter());
  if (!points) return RunImage(*image, std::move(kernel), options);
  CoverageRun coverage(std::move(*points));
  TraceOptions covered = options;
  covered.debugger = &coverage;
  RunResult result = RunImage(*image, std::move(kernel), covered);
  if (!coverage.failure().empty()) {
    ADD_FAILURE() << "coverage of " << image_path << ": " << coverage.failure();
    return result;
  }
  Status merged = MergeIntoFile(tracefile, coverage.Counts());
  EXPECT_TRUE(merged) << "coverage: " << merged.error();
  return result;
}

}  // namespace yhost::testing
