// The notify backend's cost per call, measured in one go against the ptrace
// backend, strace and a bare notification loop, each round running all of
// them back to back on one CPU.
#pragma once

#include <string>
#include <vector>

namespace ybench {

struct NotifyCostSetup {
  std::string run;          // yennor-run
  std::string image;        // corvane
  std::string native;       // native-calls, for strace
  std::string notify_loop;  // notify-loop, the floor
  int cpu = -1;             // every command pinned to it
  int calls = 0;            // calls per measurement
};

// One row of the table, as yennor_bench.cpp's Row.
struct NotifyCostRow {
  std::string figure;
  std::string measured;
  std::string budget;
  bool holds = false;
};

// notify ÷ ptrace per call, notify ÷ strace, and the bare loop against the
// stand-in on notify.
std::vector<NotifyCostRow> MeasureNotifyCost(const NotifyCostSetup& setup);

}  // namespace ybench
