#include "run/live_output.h"

#include <cstdio>

#include "kernel/trace_format.h"

namespace yhost {

void LiveOutput::OnCall(const CallRecord& call, const Kernel& kernel) {
  if (trace_) std::fprintf(stderr, "%s\n", FormatCall(call).c_str());
  const std::vector<std::string>& lines = kernel.lines();
  for (; lines_printed_ < lines.size(); ++lines_printed_) {
    const std::string& line = lines[lines_printed_];
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  // Lines appear as the image writes them, also when stdout is a pipe.
  std::fflush(stdout);
}

}  // namespace yhost
