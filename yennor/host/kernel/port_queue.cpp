#include "kernel/port_queue.h"

#include <cstring>

namespace yhost {

uint64_t PortQueue::Footprint(uint64_t num_bytes, uint64_t num_caps) {
  if (FitsInline(num_bytes, num_caps)) return sizeof(Head);
  return sizeof(Head) + sizeof(Body) + num_bytes +
         num_caps * sizeof(Capability);
}

void PortQueue::Push(std::span<const uint8_t> bytes,
                     std::span<const Capability> caps) {
  Head head{};
  head.num_bytes = static_cast<uint32_t>(bytes.size());
  head.num_caps = static_cast<uint32_t>(caps.size());
  if (FitsInline(bytes.size(), caps.size())) {
    if (!bytes.empty()) std::memcpy(head.bytes, bytes.data(), bytes.size());
    if (!caps.empty()) head.cap = caps[0];
  } else {
    bodies_.push_back(
        Body{{bytes.begin(), bytes.end()}, {caps.begin(), caps.end()}});
  }
  heads_.push_back(head);
}

MessageView PortQueue::Front() const {
  const Head& head = heads_.front();
  if (FitsInline(head.num_bytes, head.num_caps)) {
    return {{head.bytes, head.num_bytes}, {&head.cap, head.num_caps}};
  }
  const Body& body = bodies_.front();
  return {body.bytes, body.caps};
}

void PortQueue::Pop() {
  const Head& head = heads_.front();
  if (!FitsInline(head.num_bytes, head.num_caps)) bodies_.pop_front();
  heads_.pop_front();
}

}  // namespace yhost
