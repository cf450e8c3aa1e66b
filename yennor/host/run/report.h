// The JSON report of one run (--report), version 1; its schema is
// report.schema.json beside this file. It is written as the run goes: the
// command line first, each call once the image has its answer, and the
// ending last, so a run of any length costs the stand-in no memory for it.
// Every integer that may exceed 2^53 is a string of its decimal value;
// counts are numbers. The image's text is made valid UTF-8 by ReportText.
#pragma once

#include <cstdio>
#include <optional>

#include "kernel/kernel.h"
#include "run/options.h"
#include "tracer/tracer.h"

namespace yhost {

inline constexpr int kReportSchemaVersion = 1;

class ReportWriter {
 public:
  // Writes what the command line asked for to `file`, which stays the
  // caller's. The options' scenario must still be there. Calls after the
  // first `max_calls_kept` are only counted, so that an image calling for ever
  // cannot fill the disk. A report of a --batch line is one line, with
  // `batch_line` as its "line"; otherwise each member and call has a line.
  ReportWriter(FILE* file, const RunOptions& options, uint64_t max_calls_kept,
               std::optional<uint64_t> batch_line = std::nullopt);

  void AddCall(const CallRecord& call);

  // The ending, the debug lines, the slots, what was left unread and the
  // totals. Fields that do not apply to the way the run ended are null
  // (status unless exited, signal and fault fields unless killed by a
  // signal, failure unless failed or deadlocked); slots are read at the
  // exit call, so they are empty for any other ending.
  void Finish(const RunResult& result, double wall_seconds);

 private:
  // What follows the comma before each member, and before each call.
  const char* member_break_;
  const char* call_break_;

  FILE* file_;
  bool counting_;
  uint64_t max_calls_kept_;
  uint64_t calls_ = 0;
  uint64_t calls_left_out_ = 0;
};

}  // namespace yhost
