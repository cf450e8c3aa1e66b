#include "gdb/debug_registers.h"

namespace yhost::gdb {
namespace {

// DR7's two-bit fields of slot i: RW at 16 + 4i, LEN at 18 + 4i.
constexpr uint64_t kWriteOnly = 0b01;
constexpr uint64_t kReadWrite = 0b11;

uint64_t LengthField(uint64_t length) {
  switch (length) {
    case 1:
      return 0b00;
    case 2:
      return 0b01;
    case 8:
      return 0b10;
    default:  // 4
      return 0b11;
  }
}

}  // namespace

bool Watchable(const DataWatch& watch) {
  const uint64_t n = watch.length;
  return (n == 1 || n == 2 || n == 4 || n == 8) && watch.addr % n == 0;
}

uint64_t ControlFor(const WatchSlots& slots) {
  uint64_t control = 0;
  for (int i = 0; i < kDebugAddressRegisters; ++i) {
    if (!slots[i]) continue;
    const uint64_t rw =
        slots[i]->kind == WatchKind::kWrite ? kWriteOnly : kReadWrite;
    control |= uint64_t{1} << (2 * i);  // L0..L3
    control |= (rw | LengthField(slots[i]->length) << 2) << (16 + 4 * i);
  }
  return control;
}

int HitSlot(uint64_t status) {
  for (int i = 0; i < kDebugAddressRegisters; ++i)
    if (status & (uint64_t{1} << i)) return i;
  return -1;
}

}  // namespace yhost::gdb
