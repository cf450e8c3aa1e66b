// The floor of the ptrace backend: a bare PTRACE_SYSEMU loop servicing a
// native program's calls, measured beside the stand-in's cost per call.
#pragma once

#include <string>

#include "row.h"

namespace ybench {

// `run` is yennor-run, `image` corvane, `native` native-calls; all timed
// pinned to `cpu`.
Row SysemuFloorRow(const std::string& run, const std::string& image,
                   const std::string& native, int cpu);

}  // namespace ybench
