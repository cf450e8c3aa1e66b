#include "gdb/watchpoints.h"

#include <cstdio>

namespace yhost::gdb {
namespace {

constexpr char kError[] = "E01";
constexpr int kStatusRegister = 6;
constexpr int kControlRegister = 7;

bool Poke(Target& target, int reg, uint64_t value) {
  return target.SetDebugRegister(reg, value).ok();
}

}  // namespace

bool Watchpoints::WriteControl(Target& target) {
  return Poke(target, kControlRegister, ControlFor(slots_));
}

// The address goes in before DR7 arms it: Linux checks the address as it
// arms the register.
std::string Watchpoints::Insert(Target& target, const DataWatch& watch) {
  if (!Watchable(watch)) return kError;
  int free_slot = -1;
  for (int i = kDebugAddressRegisters - 1; i >= 0; --i) {
    if (slots_[i] == watch) return "OK";
    if (!slots_[i]) free_slot = i;
  }
  if (free_slot < 0 || !Poke(target, free_slot, watch.addr)) return kError;
  slots_[free_slot] = watch;
  if (WriteControl(target)) return "OK";
  slots_[free_slot].reset();
  return kError;
}

std::string Watchpoints::Remove(Target& target, const DataWatch& watch) {
  for (std::optional<DataWatch>& slot : slots_) {
    if (slot != watch) continue;
    slot.reset();
    return WriteControl(target) ? "OK" : kError;
  }
  return "OK";
}

void Watchpoints::RemoveAll(Target& target) {
  if (ControlFor(slots_) == 0) return;
  slots_ = {};
  WriteControl(target);
}

std::string Watchpoints::TakeHit(Target& target) {
  const Result<uint64_t> status = target.DebugRegister(kStatusRegister);
  if (!status) return "";
  Poke(target, kStatusRegister, 0);
  const int slot = HitSlot(*status);
  if (slot < 0 || !slots_[slot]) return "";
  char text[40];
  std::snprintf(text, sizeof(text), "%swatch:%llx;",
                slots_[slot]->kind == WatchKind::kWrite ? "" : "a",
                static_cast<unsigned long long>(slots_[slot]->addr));
  return text;
}

}  // namespace yhost::gdb
