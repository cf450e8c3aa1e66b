// Process exit and the debug channel.
#include "kernel/heap_block.h"
#include "kernel/kernel_state.h"
#include "kernel/user_access.h"

namespace yhost {
namespace {

constexpr uint64_t kMaxDebugText = 64 * 1024;
// Lines are kept for the whole run; an image writing in a loop is refused
// once they cost this much, rather than exhausting the host.
constexpr uint64_t kDebugBudget = uint64_t{64} << 20;

// What keeping a line of `size` bytes costs: its string, twice over since
// the vector of lines may be twice its size while it grows, and unless the
// string holds the text inline, a heap block of the text and its NUL.
uint64_t LineCost(uint64_t size) {
  uint64_t cost = 2 * sizeof(std::string);
  if (size > std::string().capacity()) cost += HeapBlock(size + 1);
  return cost;
}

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
  const uint64_t cost = LineCost(text->size());
  if (debug_cost_ + cost > kDebugBudget) return vrnl::EXHAUSTED;
  debug_cost_ += cost;
  record.line = std::move(*text);
  return vrnl::OK;
}

}  // namespace yhost
