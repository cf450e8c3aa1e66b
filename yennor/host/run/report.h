// The JSON report of one run (--report).
#pragma once

#include <string>

#include "tracer/tracer.h"

namespace yhost {

// The report as one JSON object, ending in a newline. Fields that do not
// apply to the way the run ended are null (status unless exited, signal and
// fault fields unless killed by a signal); slots are read at the exit call,
// so they are empty for any other ending.
std::string ReportJson(const RunResult& result);

}  // namespace yhost
