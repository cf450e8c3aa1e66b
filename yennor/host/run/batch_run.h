// --batch FILE: one scenario document a line (JSON Lines), each run on a
// fresh copy of one template child, and one report a line in input order.
#pragma once

#include "run/options.h"

namespace yhost {

// Runs the batch `options` names and returns yennor-run's exit code. Every
// line is read and checked before any runs: a line that is not a scenario
// refuses the whole batch, naming the line, as a usage error (2). Blank
// lines are skipped. Otherwise each report is the one a --scenario run of
// its line writes, as one line with "line" added; the exit code is the
// worst a single run of the lines would have had (0 only when every
// scenario exited 0), 4 when a report could not be written or the template
// could not start, 128 + the signal of an interrupt, which ends the batch
// after the report of the run it cut short.
int RunBatch(const RunOptions& options);

}  // namespace yhost
