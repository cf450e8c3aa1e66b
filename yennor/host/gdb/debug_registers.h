// The x86 debug registers as data watchpoints use them: DR0–DR3 hold the
// watched addresses, DR7 arms each for writes or for any access of 1, 2, 4
// or 8 bytes, and DR6 says which one a trap came from. Pure: the values,
// not the registers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gdb/command.h"

namespace yhost::gdb {

constexpr int kDebugAddressRegisters = 4;

struct DataWatch {
  uint64_t addr = 0;
  uint64_t length = 0;
  WatchKind kind = WatchKind::kWrite;
  bool operator==(const DataWatch&) const = default;
};

using WatchSlots = std::array<std::optional<DataWatch>, kDebugAddressRegisters>;

// What one debug register can watch: 1, 2, 4 or 8 bytes aligned to their
// length.
bool Watchable(const DataWatch& watch);

// DR7 with slot i armed as slots[i] says, locally (for the image only).
// Precondition: every watch in `slots` is Watchable.
uint64_t ControlFor(const WatchSlots& slots);

// The lowest slot DR6 names as hit, or -1.
int HitSlot(uint64_t status);

}  // namespace yhost::gdb
