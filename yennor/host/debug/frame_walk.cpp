#include "debug/frame_walk.h"

#include <cstring>

namespace yhost {
namespace {

constexpr uint8_t kPushRbp[] = {0x55};
constexpr uint8_t kMovRspRbp[] = {0x48, 0x89, 0xe5};
constexpr uint8_t kRet = 0xc3;

}  // namespace

FrameState FrameStateAt(const uint8_t (&prologue)[4], uint8_t at_ip,
                        uint64_t offset) {
  if (std::memcmp(prologue, kPushRbp, sizeof(kPushRbp)) != 0 ||
      std::memcmp(prologue + 1, kMovRspRbp, sizeof(kMovRspRbp)) != 0 ||
      offset == 0)
    return FrameState::kFrameless;
  if (offset < sizeof(prologue)) return FrameState::kAtRspPlus8;
  // `pop %rbp` has already given the caller's frame back.
  if (at_ip == kRet) return FrameState::kFrameless;
  return FrameState::kBuilt;
}

uint64_t FramelessReturnSlot(uint64_t rsp, uint64_t callee,
                             const ReadWord& read, const IsCode& is_code) {
  constexpr uint8_t kCallRel32 = 0xe8;
  for (uint64_t i = 0; i < kMaxPushedWords; ++i) {
    uint64_t slot = rsp + 8 * i, ret, before;
    if (!read(slot, &ret)) break;
    // The 8 bytes before the return address end in e8 and its rel32.
    if (!is_code(ret) || !read(ret - 8, &before)) continue;
    const auto rel = static_cast<int32_t>(before >> 32);
    if (((before >> 24) & 0xff) == kCallRel32 && ret + rel == callee)
      return slot;
  }
  return rsp;
}

std::vector<uint64_t> WalkFrames(const WalkStart& start, uint64_t return_slot,
                                 const ReadWord& read, const IsCode& is_code) {
  std::vector<uint64_t> frames{start.rip};
  uint64_t rbp = start.rbp;
  if (return_slot != 0) {
    uint64_t ret;
    if (!read(return_slot, &ret) || !is_code(ret)) return frames;
    frames.push_back(ret);
  }
  // Each frame is [saved rbp][return address], and a caller's frame lies
  // above its callee's: anything else is a stack that cannot be trusted.
  uint64_t floor = start.rsp;
  while (frames.size() < kMaxFrames) {
    if (rbp % 8 != 0 || rbp < floor) break;
    uint64_t saved, ret;
    if (!read(rbp, &saved) || !read(rbp + 8, &ret) || !is_code(ret)) break;
    frames.push_back(ret);
    if (saved <= rbp) break;
    floor = rbp + 16;
    rbp = saved;
  }
  return frames;
}

}  // namespace yhost
