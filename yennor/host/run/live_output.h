// What yennor-run prints while the image runs: its debug lines on standard
// output as they are written and, with --trace, each call on standard error.
#pragma once

#include <cstddef>
#include <functional>

#include "kernel/kernel.h"

namespace yhost {

class LiveOutput {
 public:
  explicit LiveOutput(bool trace) : trace_(trace) {}

  void OnCall(const CallRecord& call, const Kernel& kernel);

 private:
  bool trace_;
  size_t lines_printed_ = 0;
};

}  // namespace yhost
