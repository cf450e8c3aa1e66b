#include "kernel/cap_table.h"

namespace yhost {

void CapTable::Reserve(uint64_t handle) { reserved_.insert(handle); }

const Capability* CapTable::Find(uint64_t handle) const {
  if (handle < issued_.size() && issued_[handle].object != kNoObject) {
    return &issued_[handle];
  }
  if (pinned_.empty()) return nullptr;
  auto it = pinned_.find(handle);
  return it == pinned_.end() ? nullptr : &it->second;
}

uint64_t CapTable::NextFree(uint64_t from) const {
  while (reserved_.contains(from)) ++from;
  return from < kHandleLimit ? from : 0;
}

void CapTable::Insert(uint64_t handle, Capability cap) {
  cap.pin = 0;
  if (reserved_.contains(handle)) {
    pinned_[handle] = cap;
    return;
  }
  if (handle >= issued_.size()) issued_.resize(handle + 1);
  issued_[handle] = cap;
  next_ = handle + 1;
}

void CapTable::Remove(uint64_t handle) {
  if (handle < issued_.size() && issued_[handle].object != kNoObject) {
    issued_[handle] = Capability{};
    return;
  }
  pinned_.erase(handle);
}

}  // namespace yhost
