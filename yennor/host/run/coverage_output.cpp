#include "run/coverage_output.h"

#include <sys/stat.h>

#include "coverage/code_point_cache.h"
#include "coverage/merge_file.h"

namespace yhost {

Result<std::unique_ptr<CoverageRun>> OpenCoverage(
    const RunOptions& options, const Result<ImageFile>& image) {
  if (options.coverage_path.empty()) return std::unique_ptr<CoverageRun>();
  if (!image) return image.Within("--coverage: " + options.image);
  // Runs are merged into it: a FIFO or a device would be read for ever.
  struct stat st;
  if (stat(options.coverage_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Fail("cannot write " + options.coverage_path +
                ": not a regular file");
  PathFilter filter;
  for (const std::string& path : options.coverage_include) filter.Include(path);
  for (const std::string& path : options.coverage_exclude) filter.Exclude(path);
  Result<CodePoints> points = CachedCodePoints(*image, filter);
  if (!points) return points.Within("--coverage: " + options.image);
  return std::make_unique<CoverageRun>(std::move(*points));
}

Status WriteCoverage(const RunOptions& options, const CoverageRun& run) {
  if (!run.failure().empty())
    return Fail("coverage: nothing added to " + options.coverage_path + ": " +
                run.failure());
  Status merged = MergeIntoFile(options.coverage_path, run.Counts());
  if (!merged) return merged.Within("coverage");
  return {};
}

}  // namespace yhost
