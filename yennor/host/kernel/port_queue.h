// The queue of one port.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "kernel/objects.h"

namespace yhost {

// A queued message as the receiver sees it; valid until the queue changes.
struct MessageView {
  std::span<const uint8_t> bytes;
  std::span<const Capability> caps;
};

// A FIFO of messages. A message of up to 8 bytes and one capability (every
// init message) is kept inline in a 32-byte head with no allocation of its
// own; larger ones keep their contents in a second FIFO, in the same order.
class PortQueue {
 public:
  // Bytes of stand-in memory a message of this shape takes while queued.
  static uint64_t Footprint(uint64_t num_bytes, uint64_t num_caps);

  void Push(std::span<const uint8_t> bytes, std::span<const Capability> caps);
  // The oldest message; the queue must not be empty.
  MessageView Front() const;
  void Pop();

  bool empty() const { return heads_.empty(); }
  uint64_t size() const { return heads_.size(); }

 private:
  static constexpr uint64_t kInlineBytes = 8;

  struct Head {
    uint8_t bytes[kInlineBytes];
    Capability cap;
    uint32_t num_bytes;
    uint32_t num_caps;
  };
  static_assert(sizeof(Head) == 32);

  struct Body {
    std::vector<uint8_t> bytes;
    std::vector<Capability> caps;
  };

  static bool FitsInline(uint64_t num_bytes, uint64_t num_caps) {
    return num_bytes <= kInlineBytes && num_caps <= 1;
  }

  std::deque<Head> heads_;
  std::deque<Body> bodies_;
};

}  // namespace yhost
