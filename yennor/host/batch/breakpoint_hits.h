// The fork server's hook on a copy's stops: each breakpoint the copy
// reaches is noted and taken out of the copy, which goes on from its
// address; any other stop ends the run as it would without the hook.
#pragma once

#include <cstdint>
#include <vector>

#include "tracer/debugger.h"

namespace yhost {

class BreakpointHits : public Debugger {
 public:
  explicit BreakpointHits(std::vector<uint64_t>& hits) : hits_(hits) {}

  Decision OnStop(Target& target, int signal) override;
  void EndWaitsAt(Deadline&) override {}
  void OnEnd(const RunOutcome&) override {}

 private:
  std::vector<uint64_t>& hits_;
};

}  // namespace yhost
