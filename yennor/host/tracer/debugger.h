// What the tracing loop asks of a debugger attached to the run (the gdb
// server): what to do at each stop, and the news of the end.
#pragma once

#include "target/target.h"
#include "tracer/run_outcome.h"

namespace yhost {

class Deadline;

class Debugger {
 public:
  virtual ~Debugger() = default;

  enum class Resume { kContinue, kStep, kKill };
  struct Decision {
    Resume resume = Resume::kContinue;
    // A signal to let the image have; one that kills it (the fault it
    // stopped at) ends the run as that signal would.
    int signal = 0;
  };

  // The image `target` is stopped: before its first
  // instruction (`signal` 0), after a single step or at a breakpoint
  // (SIGTRAP), at a fault, or at the debugger's own interrupt (SIGSTOP).
  // It may read and change the image's registers and memory meanwhile.
  virtual Decision OnStop(Target& target, int signal) = 0;

  // The image made a kernel call through the `syscall` that ends at `rip`,
  // about to be serviced.
  virtual void OnCall(Target& /*target*/, uint64_t /*rip*/) {}

  // The run's time limit: once it has passed, a debugger holding the image
  // must let it go, whatever its own peer does. Told before the first stop.
  virtual void EndWaitsAt(Deadline& deadline) = 0;

  // The run ended; the image can no longer be read.
  virtual void OnEnd(const RunOutcome& outcome) = 0;
};

}  // namespace yhost
