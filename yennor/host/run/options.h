// yennor-run's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gdb/address.h"
#include "kernel/kernel.h"
#include "kernel/scenario.h"
#include "run/expression.h"
#include "run/summary_table.h"
#include "run/trace_format.h"
#include "tracer/tracer.h"

namespace yhost {

// The init messages of a command line together may take at most this much
// of the stand-in's memory, each charged its MessageCost: with the image,
// its capability table, its debug lines and its queued sends, the
// stand-in stays within about 2 GiB.
inline constexpr uint64_t kMaxScenarioCost = uint64_t{512} << 20;

// The longest --timeout, eleven days: beyond it the clock's arithmetic
// overflows, and no run needs longer.
inline constexpr double kMaxTimeoutSeconds = 1e6;

// --core-limit: what a core may store by default, and at least and at most.
// Its header pages alone take one page or more.
inline constexpr uint64_t kDefaultCoreLimit = uint64_t{256} << 20;
inline constexpr uint64_t kMinCoreLimit = 4096;
inline constexpr uint64_t kMaxCoreLimit = uint64_t{1} << 40;

struct RunOptions {
  std::string image;
  Scenario scenario;  // the default init set unless a message option is given
  std::string scenario_path;  // --scenario: the messages and injections
  std::string batch_path;     // --batch: a scenario document a line
  bool trace = false;
  TracedCalls traced;       // the calls the trace shows
  std::string output_path;  // the trace and the summary; empty: stderr
  std::vector<Injection> injections;
  bool summary = false;
  SummaryOrder summary_order = SummaryOrder::kTime;  // -S
  size_t string_limit = kDefaultStringLimit;
  std::string report_path;  // empty: no report
  bool count_instructions = false;
  bool keep_registers = false;
  Backend backend = Backend::kPtrace;
  double timeout_seconds = 10;
  bool timeout_given = false;
  std::optional<gdb::Address> gdb;  // --gdb
  std::string core_path;            // empty: no core file
  bool core_always = false;         // a core at any end, not only a kill
  uint64_t core_limit = kDefaultCoreLimit;  // bytes a core may store
  bool core_limit_given = false;
  std::string coverage_path;  // empty: no coverage
  std::vector<std::string> coverage_include;
  std::vector<std::string> coverage_exclude;
  bool help = false;
  bool version = false;

  // The kernel the scenario makes, with the calls -e inject= names
  // failing; a failure when the scenario cannot be run.
  Result<Kernel> MakeKernel() const;
  // The tracer's options as these set them; a debugging session waits on
  // its user, so it has no time limit unless one was given.
  TraceOptions Trace() const;
};

// Parses the arguments after the program name; a failure is a usage
// error. `help` or `version` set means --help or --version was given,
// and nothing else is checked.
Result<RunOptions> ParseOptions(std::span<const std::string_view> args);

// The usage text, ending in a newline.
std::string_view Usage();

// The --version text, ending in a newline.
std::string_view VersionText();

}  // namespace yhost
