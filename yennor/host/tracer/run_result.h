// What a run of the image leaves behind, as RunImage returns it: how it
// ended, its debug lines, the slots read at exit and its calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tracer/run_outcome.h"

namespace yhost {

// One serviced kernel call, as kept for the report.
struct CallSummary {
  uint64_t number;
  uint64_t result;
  uint64_t instructions;  // since the previous call; 0 unless counting
};

struct RunResult {
  RunOutcome outcome;
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, uint64_t>> symbols;  // read at exit
  std::vector<CallSummary> calls;  // the first TraceOptions::max_calls_kept
  uint64_t calls_left_out = 0;     // serviced after those
  uint64_t unread_messages = 0;
  std::optional<uint64_t> instructions;  // total, when counting
};

// A run that ended with `failure` before the image did, or without it.
inline RunResult FailedRun(std::string failure) {
  RunResult result;
  result.outcome.kind = RunOutcome::Kind::kFailed;
  result.outcome.failure = std::move(failure);
  return result;
}

}  // namespace yhost
