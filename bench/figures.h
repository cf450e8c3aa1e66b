// What the rows compute their figures with: the median of a sample, and
// printf-style text for the table.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace ybench {

// 0 for an empty sample.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Format(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof(text), format, values...);
  return text;
}

}  // namespace ybench
