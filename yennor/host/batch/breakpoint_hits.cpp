#include "batch/breakpoint_hits.h"

#include <signal.h>

namespace yhost {

Debugger::Decision BreakpointHits::OnStop(Target& target, int signal) {
  if (signal == 0) return {};
  user_regs_struct regs;
  if (signal != SIGTRAP || !target.at_breakpoint() ||
      !target.GetRegisters(&regs) || !target.RemoveBreakpoint(regs.rip))
    return {Resume::kContinue, signal};
  hits_.push_back(regs.rip);
  return {};
}

}  // namespace yhost
