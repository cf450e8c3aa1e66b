// The link between InterruptRun, called from a signal handler, and the run
// in progress.
#pragma once

namespace yhost {

// Makes `pidfd` the process InterruptRun stops; -1 for none. Kills it at
// once when an interrupt came first: it has not run yet.
void SetInterruptTarget(int pidfd);

// The signal InterruptRun was given, or 0.
int InterruptSignal();

// A descriptor that becomes readable once InterruptRun is called, for a
// wait that must end on an interrupt whichever thread the signal hit (a
// poll in another thread is not interrupted). Made on the first call; -1
// when it cannot be.
int InterruptFd();

}  // namespace yhost
