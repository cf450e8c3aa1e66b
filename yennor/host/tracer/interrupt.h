// The link between InterruptRun, called from a signal handler, and the run
// in progress.
#pragma once

namespace yhost {

// Makes `pidfd` the process InterruptRun stops; -1 for none. Kills it at
// once when an interrupt came first: it has not run yet.
void SetInterruptTarget(int pidfd);

// The signal InterruptRun was given, or 0.
int InterruptSignal();

}  // namespace yhost
