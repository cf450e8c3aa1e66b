// The floor of the ptrace backend: a bare PTRACE_SYSEMU loop servicing a
// child's calls, measured beside the stand-in's cost per call.
#pragma once

#include <string>

#include "row.h"

namespace ybench {

// `run` is yennor-run, `image` corvane, `child` sysemu-calls; all timed
// pinned to `cpu`.
Row SysemuFloorRow(const std::string& run, const std::string& image,
                   const std::string& child, int cpu);

}  // namespace ybench
