#include "run_report.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace ybench {
namespace {

// The report writes 64-bit values as decimal strings.
std::optional<uint64_t> U64(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  uint64_t out;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return out;
}

}  // namespace

std::optional<RunReport> ParseRunReport(const std::string& json) {
  const nlohmann::json r = nlohmann::json::parse(json, nullptr, false);
  if (!r.is_object() || r.value("schema_version", 0) != 1) return std::nullopt;
  RunReport report;
  report.exited = r.value("exited", false);
  if (report.exited) {
    std::optional<uint64_t> status = U64(r["status"]);
    if (!status) return std::nullopt;
    report.status = *status;
  }
  for (const nlohmann::json& call : r.value("calls", nlohmann::json::array())) {
    ReportCall entry;
    entry.name =
        call["name"].is_string() ? call["name"].get<std::string>() : "";
    entry.instructions = call.value("instructions", uint64_t{0});
    report.calls.push_back(std::move(entry));
  }
  if (r["instructions"].is_number_unsigned())
    report.instructions = r["instructions"].get<uint64_t>();
  return report;
}

uint64_t CallsNamed(const RunReport& report, const std::string& name) {
  return std::count_if(
      report.calls.begin(), report.calls.end(),
      [&](const ReportCall& call) { return call.name == name; });
}

}  // namespace ybench
