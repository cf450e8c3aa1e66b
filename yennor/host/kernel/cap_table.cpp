#include "kernel/cap_table.h"

#include <algorithm>
#include <functional>

namespace yhost {

void CapTable::Reserve(std::span<const uint64_t> handles) {
  std::vector<uint64_t> descending(handles.begin(), handles.end());
  std::sort(descending.begin(), descending.end(), std::greater<>());
  descending.erase(std::unique(descending.begin(), descending.end()),
                   descending.end());
  // From the top down, a handle just below a reserved one shares its run.
  uint64_t run_end = 0;
  for (size_t i = 0; i < descending.size(); ++i) {
    const uint64_t handle = descending[i];
    if (i == 0 || descending[i - 1] != handle + 1) run_end = handle + 1;
    reserved_[handle] = run_end;
  }
}

const Capability* CapTable::Find(uint64_t handle) const {
  if (handle < issued_.size() && issued_[handle].object != kNoObject) {
    return &issued_[handle];
  }
  if (pinned_.empty()) return nullptr;
  auto it = pinned_.find(handle);
  return it == pinned_.end() ? nullptr : &it->second;
}

uint64_t CapTable::NextFree(uint64_t from) const {
  if (!reserved_.empty()) {
    auto run = reserved_.find(from);
    if (run != reserved_.end()) from = run->second;
  }
  return from < kHandleLimit ? from : 0;
}

void CapTable::Insert(uint64_t handle, Capability cap) {
  cap.pin = 0;
  if (!reserved_.empty() && reserved_.contains(handle)) {
    pinned_[handle] = cap;
    return;
  }
  // Issued in order, the table mostly grows by just this one.
  if (handle == issued_.size()) {
    issued_.push_back(cap);
  } else {
    if (handle > issued_.size()) issued_.resize(handle + 1);
    issued_[handle] = cap;
  }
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
