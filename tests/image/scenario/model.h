// What corvane must do with an init scenario, worked out without running
// it: the drain, the heap and the stand-in's handle numbering, each from
// its documented rules.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scenario.h"

namespace scen {

struct Expected {
  uint64_t status = 0;
  std::vector<std::string> lines;
  std::array<uint64_t, 7> slots = {};  // in kSlotNames order
  // (call number, result) in order, the exit call last with the status.
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  uint64_t unread = 0;
};

Expected Model(const InitScenario& scenario);

// Heap bytes one "Unexpected init type" line takes, block by block, as the
// growable builder and the resulting String request them.
std::vector<uint64_t> LineAllocations(uint64_t type);

}  // namespace scen
