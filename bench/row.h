// One row of the benchmark table: a figure, what it measured, its budget
// and whether the budget holds.
#pragma once

#include <string>

namespace ybench {

struct Row {
  std::string figure;
  std::string measured;
  std::string budget;
  bool holds;
};

}  // namespace ybench
