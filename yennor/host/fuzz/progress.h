// The status line of a search and its closing summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yhost::fuzz {

struct Progress {
  uint64_t runs = 0;
  double seconds = 0;  // since the search began
  uint64_t lines_covered = 0;
  uint64_t lines = 0;  // the image's, in all
  uint64_t directions_covered = 0;
  uint64_t directions = 0;  // of the branches the decoder read
  uint64_t corpus = 0;
  uint64_t findings = 0;
  double since_new = 0;  // seconds since the last new coverage
};

// "runs 1200 (400/s), lines 35 of 41, branches 20 of 26, corpus 9,
// findings 0, last new 2s ago"
std::string StatusLine(const Progress& p);

// The closing lines: the totals, then each finding ("name\tpath") with the
// command that replays it.
std::vector<std::string> Summary(const Progress& p,
                                 const std::vector<std::string>& findings,
                                 const std::string& image);

}  // namespace yhost::fuzz
