// The image's call chain from its frame pointers, bounded in depth and safe
// on a corrupt stack: every word comes through a reader that may refuse.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace yhost {

// The registers a walk starts from.
struct WalkStart {
  uint64_t rip;
  uint64_t rsp;
  uint64_t rbp;
};

// Reads the 8-byte word at `addr`; false when it cannot be read.
using ReadWord = std::function<bool(uint64_t addr, uint64_t* word)>;
// Whether `addr` lies in the image's code.
using IsCode = std::function<bool(uint64_t addr)>;

// How far the function at rip has built its frame, from its first four
// bytes, the byte at rip and rip's offset into it: between `push %rbp` and
// `mov %rsp,%rbp` the caller's return address is at rsp + 8; after that,
// rbp holds the frame. Before the push, at its `ret`, and anywhere in a
// function that builds no frame (the gate, written in assembly), rbp is
// still the caller's and the return address is somewhere at or above rsp.
enum class FrameState { kFrameless, kAtRspPlus8, kBuilt };
FrameState FrameStateAt(const uint8_t (&prologue)[4], uint8_t at_ip,
                        uint64_t offset);

constexpr size_t kMaxFrames = 64;
// Words a frameless function may have pushed above its return address.
constexpr size_t kMaxPushedWords = 32;

// In a frameless function starting at `callee`, the stack slot at or above
// rsp that holds its return address: the first word pointing just past a
// `call rel32` to `callee`. Called indirectly, or with no such word within
// kMaxPushedWords, rsp itself.
uint64_t FramelessReturnSlot(uint64_t rsp, uint64_t callee,
                             const ReadWord& read, const IsCode& is_code);

// Return addresses, innermost first, starting with `start.rip` itself.
// `return_slot` holds the caller's return address when the function at rip
// has not built its frame (0: it has, and rbp is its frame). The walk stops
// at an unreadable or misaligned frame, a frame that does not move up the
// stack, a return address outside the code, or kMaxFrames.
std::vector<uint64_t> WalkFrames(const WalkStart& start, uint64_t return_slot,
                                 const ReadWord& read, const IsCode& is_code);

}  // namespace yhost
