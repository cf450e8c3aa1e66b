#include "run_report.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace ybench {

std::optional<RunReport> ParseRunReport(const std::string& json) {
  static const std::regex kEnding(
      R"re(^\{ "exited": (true|false), "status": (\d+|null))re");
  static const std::regex kCall(
      R"re(^\s*\{ "name": "([^"]*)", "number": \d+, "result": \d+(, "instructions": (\d+))? \},?$)re");
  static const std::regex kTotal(R"re("instructions": (\d+|null) \}$)re");
  RunReport report;
  std::smatch match;
  if (!std::regex_search(json, match, kEnding)) return std::nullopt;
  report.exited = match[1] == "true";
  if (report.exited) report.status = std::stoull(match[2]);
  std::istringstream lines(json);
  std::string line, last;
  while (std::getline(lines, line)) {
    if (!line.empty()) last = line;
    if (!std::regex_match(line, match, kCall)) continue;
    ReportCall call{match[1], 0};
    if (match[3].matched) call.instructions = std::stoull(match[3]);
    report.calls.push_back(call);
  }
  if (!std::regex_search(last, match, kTotal)) return std::nullopt;
  if (match[1] != "null") report.instructions = std::stoull(match[1]);
  return report;
}

uint64_t CallsNamed(const RunReport& report, const std::string& name) {
  return std::count_if(
      report.calls.begin(), report.calls.end(),
      [&](const ReportCall& call) { return call.name == name; });
}

}  // namespace ybench
