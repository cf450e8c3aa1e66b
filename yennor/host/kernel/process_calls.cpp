// Process exit and the debug channel.
#include "kernel/kernel_state.h"
#include "kernel/user_access.h"

namespace yhost {
namespace {

constexpr uint64_t kMaxDebugText = 64 * 1024;
// Lines are kept for the whole run; an image writing in a loop is refused
// once they reach this, rather than exhausting the host.
constexpr uint64_t kDebugBudget = uint64_t{64} << 20;

}  // namespace

uint64_t Kernel::State::ProcessExit(const YProcessExitReq& req, UserSpace&,
                                    CallRecord& record) {
  record.ending = CallRecord::Ending::kExit;
  return req.code;
}

uint64_t Kernel::State::Debug(const YDebugReq& req, UserSpace& user,
                              CallRecord& record) {
  std::optional<std::string> text =
      user.ReadString(Addr(req.message), kMaxDebugText);
  if (!text) return vrnl::INVALID_ARGUMENT;
  if (debug_bytes_ + text->size() > kDebugBudget) return vrnl::EXHAUSTED;
  debug_bytes_ += text->size();
  record.text = *text;
  lines_.push_back(std::move(*text));
  return vrnl::OK;
}

}  // namespace yhost
