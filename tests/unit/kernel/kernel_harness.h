// A kernel model driven the way the image drives it: records and buffers in
// fake user memory, one Handle per call.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "fake_user_space.h"
#include "kernel/kernel.h"
#include "kernel/scenario.h"

namespace yhost {

// An address the fake never backs.
inline constexpr uint64_t kBadAddr = 0x1000;

// The kernel for `scenario`; throws std::invalid_argument with the reason
// for one it refuses.
Kernel Built(const Scenario& scenario);

// An init message of `type` (8 bytes, little-endian) with one capability.
InitMessage InitMsg(uint64_t type, ObjectKind kind, uint64_t pinned = 0,
                    bool late = false);

// What a receive or poll left in the image's buffers.
struct Received {
  uint64_t result;
  uint64_t num_bytes;  // as written back (the room when nothing was)
  uint64_t num_caps;
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> caps;
  uint64_t type() const;  // the first 8 bytes, little-endian
};

// Where Take puts its buffers; a test replaces one with kBadAddr or a
// read-only address to see the call refuse it.
struct TakeLayout {
  uint64_t num_bytes = 0, data = 0, num_caps = 0, caps = 0;
};

class KernelHarness {
 public:
  explicit KernelHarness(const Scenario& scenario = Scenario{});

  // Fresh zeroed bytes of fake memory.
  uint64_t Alloc(uint64_t size);
  uint64_t Put(uint64_t value);
  uint64_t Get(uint64_t addr) const;

  // Writes a record of `fields` and services the call.
  CallRecord Call(uint64_t number, std::initializer_list<uint64_t> fields);

  // A receive or poll (by `number`) on `port` with the given room.
  Received Take(uint64_t number, uint64_t port, uint64_t room_bytes = 8,
                uint64_t room_caps = 1);
  // The same with buffers placed by `adjust`, which gets fresh ones.
  template <typename Adjust>
  Received TakeWith(uint64_t number, uint64_t port, uint64_t room_bytes,
                    uint64_t room_caps, Adjust adjust);

  uint64_t Send(uint64_t port, const std::vector<uint8_t>& bytes,
                const std::vector<uint64_t>& caps);
  // The new handle, or 0 when the call failed (its result in `*result`).
  uint64_t Duplicate(uint64_t cap, uint64_t mask, uint64_t* result = nullptr);
  uint64_t CreatePort();
  uint64_t CreateMemoryObject(uint64_t size);

  FakeUserSpace& memory() { return memory_; }
  Kernel& kernel() { return kernel_; }

 private:
  Received Finish(uint64_t result, const TakeLayout& layout,
                  uint64_t room_bytes, uint64_t room_caps);

  FakeUserSpace memory_;
  Kernel kernel_;
  uint64_t next_ = FakeUserSpace::kBase;
};

template <typename Adjust>
Received KernelHarness::TakeWith(uint64_t number, uint64_t port,
                                 uint64_t room_bytes, uint64_t room_caps,
                                 Adjust adjust) {
  TakeLayout layout{Put(room_bytes), Alloc(room_bytes + 1), Put(room_caps),
                    Alloc(8 * room_caps + 8)};
  adjust(layout);
  const CallRecord record = Call(number, {port, layout.num_bytes, layout.data,
                                          layout.num_caps, layout.caps});
  return Finish(record.result, layout, room_bytes, room_caps);
}

}  // namespace yhost
