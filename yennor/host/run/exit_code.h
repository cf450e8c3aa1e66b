// yennor-run's exit status: how a run ended, as a shell sees it.
#pragma once

#include "tracer/run_outcome.h"

namespace yhost {

// The command line could not be used.
inline constexpr int kUsageError = 2;
// The stand-in itself failed.
inline constexpr int kStandInFailure = 4;

// 0 for status 0, 1 for another status, 3 when killed, timed out or
// deadlocked, kStandInFailure when the stand-in failed, and 128 + the
// signal when one interrupted the run, as a shell reports a command a
// signal ended.
int ExitCode(const RunOutcome& outcome);

}  // namespace yhost
