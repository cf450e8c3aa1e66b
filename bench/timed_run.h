// A command run to its end with its wall time and peak memory.
#pragma once

#include <string>
#include <vector>

namespace ybench {

struct TimedRun {
  bool started = false;
  int exit_code = -1;  // 128 + signal when killed by one
  double seconds = 0;
  long peak_kib = 0;     // the command's peak resident memory
  long page_faults = 0;  // minor faults, its children's included
};

// Runs `argv` (argv[0] a path) with stdin and stdout from /dev/null and
// stderr to /dev/null too unless `keep_stderr`. With `cpu` >= 0 the command
// is pinned to that CPU before execve, as taskset would.
TimedRun RunTimed(const std::vector<std::string>& argv, int cpu = -1,
                  bool keep_stderr = false);

// Whether `name` is an executable on PATH.
bool OnPath(const std::string& name);

}  // namespace ybench
