// What yennor-run prints while the image runs: its debug lines on standard
// output as they are written and, with the trace on, each selected call to
// the trace's file; it also keeps what -c and the closing lines need.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "kernel/kernel.h"
#include "run/expression.h"
#include "run/summary_table.h"

namespace yhost {

struct LiveOutputOptions {
  FILE* trace_file = nullptr;  // where trace lines go; null: no trace
  TracedCalls traced;
  size_t string_limit = 0;
  bool summary = false;  // -c: keep the table of calls
};

class LiveOutput {
 public:
  explicit LiveOutput(LiveOutputOptions options)
      : options_(std::move(options)) {}

  void OnCall(const CallRecord& call);

  const SummaryTable& summary() const { return summary_; }

  // The trace line of the last call that returned an error, or empty.
  std::string LastFailedCall() const;

 private:
  LiveOutputOptions options_;
  SummaryTable summary_;
  std::optional<CallRecord> last_failed_;
};

}  // namespace yhost
