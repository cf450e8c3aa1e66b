#include "run/live_output.h"

#include "kernel/trace_format.h"
#include "varnel/status/error.h"

namespace yhost {

void LiveOutput::OnCall(const CallRecord& call, const Kernel& kernel) {
  if (options_.trace_file != nullptr && options_.traced.Selects(call.number))
    std::fprintf(options_.trace_file, "%s\n",
                 FormatCall(call, options_.string_limit).c_str());
  summary_.Add(call);
  if (call.ending == CallRecord::Ending::kNone && call.result != vrnl::OK)
    last_failed_ = call;
  const std::vector<std::string>& lines = kernel.lines();
  for (; lines_printed_ < lines.size(); ++lines_printed_) {
    const std::string& line = lines[lines_printed_];
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  // Lines appear as the image writes them, also when stdout is a pipe.
  std::fflush(stdout);
}

std::string LiveOutput::LastFailedCall() const {
  if (!last_failed_) return "";
  return FormatCall(*last_failed_, options_.string_limit);
}

}  // namespace yhost
