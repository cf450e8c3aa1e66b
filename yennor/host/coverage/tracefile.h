// An lcov tracefile: for each source file, how many runs executed each of
// its lines and entered each of its functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "coverage/code_points.h"

namespace yhost {

struct FunctionCount {
  uint32_t line = 0;
  uint64_t runs = 0;
};

struct FileCounts {
  std::map<uint32_t, uint64_t> lines;              // DA: line to runs
  std::map<std::string, FunctionCount> functions;  // FN and FNDA, by name
};

class Tracefile {
 public:
  // One run: each listed line and function counted 1 where `hit` (one
  // flag per point) says it ran, 0 where not.
  static Tracefile OfRun(const CodePoints& points,
                         const std::vector<bool>& hit);

  // Reads the records TN, SF, FN, FNDA, FNF, FNH, DA, LF, LH and
  // end_of_record; the totals are recounted. Anything else is refused,
  // with its line number, as merging over it would lose it.
  static Result<Tracefile> Parse(std::string_view text);

  // Adds `other`'s counts into this one's.
  void Add(const Tracefile& other);

  std::string Format() const;

  const std::map<std::string, FileCounts>& files() const { return files_; }

 private:
  std::map<std::string, FileCounts> files_;
};

}  // namespace yhost
