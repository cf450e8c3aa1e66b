// The table -c prints when the run ends: per call, how often it was made,
// how often it failed, the stand-in's time and the image's instructions.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kernel/kernel.h"

namespace yhost {

class SummaryTable {
 public:
  void Add(const CallRecord& call);

  // One row per call in number order, then the totals; the instructions
  // column only when they were counted.
  std::string Format(bool with_instructions) const;

 private:
  struct Row {
    uint64_t calls = 0;
    uint64_t errors = 0;
    uint64_t nanoseconds = 0;
    uint64_t instructions = 0;
  };
  // Numbers outside the call table share one row, so an image making calls
  // of every number cannot grow the table without bound.
  static constexpr uint64_t kOtherNumbers = ~uint64_t{0};

  std::map<uint64_t, Row> rows_;
};

}  // namespace yhost
