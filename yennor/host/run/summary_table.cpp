#include "run/summary_table.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kernel/call_table.h"

namespace yhost {
namespace {

std::string Line(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof(text), format, values...);
  return text;
}

struct OrderName {
  std::string_view name;
  SummaryOrder order;
};

constexpr OrderName kOrderNames[] = {{"time", SummaryOrder::kTime},
                                     {"calls", SummaryOrder::kCalls},
                                     {"errors", SummaryOrder::kErrors},
                                     {"name", SummaryOrder::kName}};

}  // namespace

std::optional<SummaryOrder> ParseSummaryOrder(std::string_view name) {
  for (const OrderName& entry : kOrderNames) {
    if (entry.name == name) return entry.order;
  }
  return std::nullopt;
}

std::vector<std::string_view> SummaryOrderNames() {
  std::vector<std::string_view> names;
  for (const OrderName& entry : kOrderNames) names.push_back(entry.name);
  return names;
}

void SummaryTable::Add(const CallRecord& call) {
  const uint64_t key =
      CallNumberName(call.number) != nullptr ? call.number : kOtherNumbers;
  Row& row = rows_[key];
  ++row.calls;
  if (call.returned_error()) ++row.errors;
  row.nanoseconds += call.nanoseconds;
  row.instructions += call.instructions;
}

std::string SummaryTable::Format(bool with_instructions,
                                 SummaryOrder order) const {
  std::vector<NamedRow> rows;
  Row total;
  for (const auto& [number, row] : rows_) {
    rows.push_back({number == kOtherNumbers ? "(numbers outside the table)"
                                            : CallLabel(number),
                    row});
    total.calls += row.calls;
    total.errors += row.errors;
    total.nanoseconds += row.nanoseconds;
    total.instructions += row.instructions;
  }
  // Stable: rows that tie stay in number order.
  std::stable_sort(rows.begin(), rows.end(),
                   [order](const NamedRow& a, const NamedRow& b) {
                     switch (order) {
                       case SummaryOrder::kTime:
                         return a.row.nanoseconds > b.row.nanoseconds;
                       case SummaryOrder::kCalls:
                         return a.row.calls > b.row.calls;
                       case SummaryOrder::kName:
                         return a.name < b.name;
                       case SummaryOrder::kErrors:
                         return a.row.errors > b.row.errors;
                     }
                     return false;
                   });
  const auto row_text = [&](const NamedRow& named) {
    const Row& row = named.row;
    const double share = total.nanoseconds == 0
                             ? 0
                             : 100.0 * row.nanoseconds / total.nanoseconds;
    const uint64_t usecs =
        row.calls == 0 ? 0 : row.nanoseconds / 1000 / row.calls;
    // No errors leave the column blank, so the failing calls stand out.
    const std::string errors =
        row.errors == 0 ? "" : std::to_string(row.errors);
    std::string text =
        Line("%6.2f %11.6f %11llu %9llu %9s", share, row.nanoseconds / 1e9,
             static_cast<unsigned long long>(usecs),
             static_cast<unsigned long long>(row.calls), errors.c_str());
    if (with_instructions)
      text +=
          Line(" %14llu", static_cast<unsigned long long>(row.instructions));
    return text + " " + named.name + "\n";
  };
  std::string rule = "------ ----------- ----------- --------- ---------";
  std::string head = Line("%-6s %11s %11s %9s %9s", "% time", "seconds",
                          "usecs/call", "calls", "errors");
  if (with_instructions) {
    rule += " --------------";
    head += Line(" %14s", "instructions");
  }
  rule += " ----------------\n";
  std::string out = head + " call\n" + rule;
  for (const NamedRow& row : rows) out += row_text(row);
  return out + rule + row_text({"total", total});
}

}  // namespace yhost
