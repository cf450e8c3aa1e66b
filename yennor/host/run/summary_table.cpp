#include "run/summary_table.h"

#include <cstdio>

#include "kernel/call_table.h"

namespace yhost {
namespace {

std::string Line(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof(text), format, values...);
  return text;
}

}  // namespace

void SummaryTable::Add(const CallRecord& call) {
  const uint64_t key =
      CallNumberName(call.number) != nullptr ? call.number : kOtherNumbers;
  Row& row = rows_[key];
  ++row.calls;
  if (call.returned_error()) ++row.errors;
  row.nanoseconds += call.nanoseconds;
  row.instructions += call.instructions;
}

std::string SummaryTable::Format(bool with_instructions) const {
  const auto row_text = [&](const Row& row, const std::string& name) {
    const double usecs = row.calls == 0 ? 0 : row.nanoseconds / 1e3 / row.calls;
    std::string text =
        Line("%10llu %10llu %12.1f", static_cast<unsigned long long>(row.calls),
             static_cast<unsigned long long>(row.errors), usecs);
    if (with_instructions)
      text +=
          Line(" %14llu", static_cast<unsigned long long>(row.instructions));
    return text + "  " + name + "\n";
  };
  std::string out = Line("%10s %10s %12s", "calls", "errors", "usecs/call");
  if (with_instructions) out += Line(" %14s", "instructions");
  out += "  call\n";
  Row total;
  for (const auto& [number, row] : rows_) {
    out += row_text(row, number == kOtherNumbers ? "(numbers outside the table)"
                                                 : CallLabel(number));
    total.calls += row.calls;
    total.errors += row.errors;
    total.nanoseconds += row.nanoseconds;
    total.instructions += row.instructions;
  }
  return out + row_text(total, "total");
}

}  // namespace yhost
