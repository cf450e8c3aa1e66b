// The table -c prints when the run ends: per call, the share of the
// stand-in's time, that time, its mean, how often the call was made and
// how often it failed, and the image's instructions when counted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.h"

namespace yhost {

// The order of the rows, -S: most time, most calls or most errors first, or
// by name.
enum class SummaryOrder { kTime, kCalls, kName, kErrors };

// The order -S names ("time", "calls", "errors", "name"), or nullopt.
std::optional<SummaryOrder> ParseSummaryOrder(std::string_view name);

// Every name ParseSummaryOrder takes, the default first.
std::vector<std::string_view> SummaryOrderNames();

class SummaryTable {
 public:
  void Add(const CallRecord& call);

  // The header, one row per call in `order` (ties in number order), then
  // the totals; the instructions column only when they were counted.
  std::string Format(bool with_instructions,
                     SummaryOrder order = SummaryOrder::kTime) const;

 private:
  struct Row {
    uint64_t calls = 0;
    uint64_t errors = 0;
    uint64_t nanoseconds = 0;
    uint64_t instructions = 0;
  };
  struct NamedRow {
    std::string name;
    Row row;
  };
  // Numbers outside the call table share one row, so an image making calls
  // of every number cannot grow the table without bound.
  static constexpr uint64_t kOtherNumbers = ~uint64_t{0};

  std::map<uint64_t, Row> rows_;
};

}  // namespace yhost
