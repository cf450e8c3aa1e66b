// The image's capability table: handle -> capability.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernel/objects.h"

namespace yhost {

// Handles are issued in increasing order from 1 and never reused, so the
// issued ones live in a vector indexed by handle. Pinned handles, whose
// values the scenario chooses, are reserved up front and kept in a map so a
// large pinned value costs nothing. Each reserved handle knows where its
// run of reserved handles ends, so issuing skips any number of them at
// once.
class CapTable {
 public:
  // Issued handles stay below this, which bounds the table at 128 MiB.
  static constexpr uint64_t kHandleLimit = uint64_t{1} << 23;

  // Keeps `handles` out of the issue sequence; Insert accepts them later.
  // Called once, before the first Insert.
  void Reserve(std::span<const uint64_t> handles);

  // The capability `handle` names, or null.
  const Capability* Find(uint64_t handle) const;

  // The first handle from `from` on that may be issued: not reserved and
  // not issued before; 0 once the limit is reached. NextFree(next()) is the
  // handle the next new capability gets.
  uint64_t NextFree(uint64_t from) const;
  uint64_t next() const { return next_; }

  // Installs `cap` under `handle`, either a reserved handle or one that
  // NextFree offered.
  void Insert(uint64_t handle, Capability cap);

  // Takes `handle` out of the table for good.
  void Remove(uint64_t handle);

 private:
  std::vector<Capability> issued_;  // index = handle; kNoObject when empty
  std::unordered_map<uint64_t, Capability> pinned_;
  // Reserved handle -> the first handle after its run of reserved ones.
  std::unordered_map<uint64_t, uint64_t> reserved_;
  uint64_t next_ = 1;
};

}  // namespace yhost
