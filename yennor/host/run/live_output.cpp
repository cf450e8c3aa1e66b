#include "run/live_output.h"

#include "run/trace_format.h"

namespace yhost {

void LiveOutput::OnCall(const CallRecord& call) {
  if (options_.trace_file != nullptr && options_.traced.Selects(call.number))
    std::fprintf(options_.trace_file, "%s\n",
                 FormatCall(call, options_.string_limit).c_str());
  if (options_.summary) summary_.Add(call);
  if (call.failed()) last_failed_ = call;
  if (!call.line) return;
  std::fwrite(call.line->data(), 1, call.line->size(), stdout);
  std::fputc('\n', stdout);
  // Lines appear as the image writes them, also when stdout is a pipe.
  std::fflush(stdout);
}

std::string LiveOutput::LastFailedCall() const {
  if (!last_failed_) return "";
  return FormatCall(*last_failed_, options_.string_limit);
}

}  // namespace yhost
