#include "report_check.h"

#include <charconv>
#include <fstream>

#include "json_schema.h"

namespace yhost::testing {

std::vector<std::string> ReportProblems(const nlohmann::json& report) {
  static const JsonSchema schema(
      nlohmann::json::parse(std::ifstream(REPORT_SCHEMA)));
  return schema.Problems(report);
}

std::optional<nlohmann::json> ParseReport(const std::string& path,
                                          std::string* problem) {
  std::ifstream file(path);
  nlohmann::json report = nlohmann::json::parse(file, nullptr, false);
  if (report.is_discarded()) {
    *problem = path + ": not JSON";
    return std::nullopt;
  }
  std::vector<std::string> problems = ReportProblems(report);
  if (!problems.empty()) {
    *problem = path + " breaks the schema:";
    for (const std::string& p : problems) *problem += "\n  " + p;
    return std::nullopt;
  }
  return report;
}

std::optional<uint64_t> U64(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  uint64_t out;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  return out;
}

}  // namespace yhost::testing
