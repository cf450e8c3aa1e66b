// The tracer's hook for a run that watches addresses: an int3 at each,
// planted before the first instruction and taken out at its first hit, so
// a watched address costs one trap a run and an unwatched one nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "coverage/one_shot_breakpoints.h"
#include "tracer/debugger.h"

namespace yhost::fuzz {

class WatchPoints : public Debugger {
 public:
  // `addrs` ascending, each once.
  explicit WatchPoints(std::vector<uint64_t> addrs);

  Decision OnStop(Target& target, int signal) override;
  void EndWaitsAt(int) override {}
  void OnEnd(const RunOutcome&) override {}

  // The addresses reached, in address order.
  std::vector<uint64_t> Hits() const;

 private:
  bool TakeTrap(Target& target);

  std::vector<uint64_t> addrs_;
  OneShotBreakpoints breakpoints_;
  bool planted_ = false;
};

}  // namespace yhost::fuzz
