// The parts of yennor-run's JSON report the benchmark reads: the ending,
// the calls and the instruction counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ybench {

struct ReportCall {
  std::string name;
  uint64_t instructions = 0;  // since the previous call, when counted
};

struct RunReport {
  bool exited = false;
  uint64_t status = 0;
  std::vector<ReportCall> calls;
  std::optional<uint64_t> instructions;  // the total, when counted
};

// Parses the report yennor-run writes (schema version 1) with a JSON
// library; nullopt when the text is not such a report.
std::optional<RunReport> ParseRunReport(const std::string& json);

// The calls named `name`.
uint64_t CallsNamed(const RunReport& report, const std::string& name);

}  // namespace ybench
