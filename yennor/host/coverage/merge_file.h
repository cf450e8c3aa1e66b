// Adds a run's counts into a tracefile on disk, safely among parallel runs
// into the same file.
#pragma once

#include <string>

#include "base/result.h"
#include "coverage/tracefile.h"

namespace yhost {

// Holds an exclusive lock on `path` while it reads the file (none there, or
// empty: no runs yet), adds `run` and puts the sum in its place by writing
// a temporary file beside it and renaming it over. A run waiting for the
// lock finds the renamed file and merges into that, so no run is lost or
// counted twice. A file that cannot be read as a tracefile is left as it
// was, and the failure says why.
Status MergeIntoFile(const std::string& path, const Tracefile& run);

}  // namespace yhost
