#include "gdb/watchpoints.h"

#include <sys/ptrace.h>
#include <sys/user.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace yhost::gdb {
namespace {

constexpr char kError[] = "E01";
constexpr int kStatusRegister = 6;
constexpr int kControlRegister = 7;

long Offset(int reg) {
  return static_cast<long>(offsetof(struct user, u_debugreg) +
                           reg * sizeof(unsigned long));
}

bool Poke(pid_t pid, int reg, uint64_t value) {
  return ptrace(PTRACE_POKEUSER, pid, Offset(reg), value) == 0;
}

}  // namespace

bool Watchpoints::WriteControl(pid_t pid) {
  return Poke(pid, kControlRegister, ControlFor(slots_));
}

// The address goes in before DR7 arms it: Linux checks the address as it
// arms the register.
std::string Watchpoints::Insert(pid_t pid, const DataWatch& watch) {
  if (!Watchable(watch)) return kError;
  int free_slot = -1;
  for (int i = kDebugAddressRegisters - 1; i >= 0; --i) {
    if (slots_[i] == watch) return "OK";
    if (!slots_[i]) free_slot = i;
  }
  if (free_slot < 0 || !Poke(pid, free_slot, watch.addr)) return kError;
  slots_[free_slot] = watch;
  if (WriteControl(pid)) return "OK";
  slots_[free_slot].reset();
  return kError;
}

std::string Watchpoints::Remove(pid_t pid, const DataWatch& watch) {
  for (std::optional<DataWatch>& slot : slots_) {
    if (slot != watch) continue;
    slot.reset();
    return WriteControl(pid) ? "OK" : kError;
  }
  return "OK";
}

void Watchpoints::RemoveAll(pid_t pid) {
  if (ControlFor(slots_) == 0) return;
  slots_ = {};
  WriteControl(pid);
}

std::string Watchpoints::TakeHit(pid_t pid) {
  errno = 0;
  const long status =
      ptrace(PTRACE_PEEKUSER, pid, Offset(kStatusRegister), nullptr);
  if (errno != 0) return "";
  Poke(pid, kStatusRegister, 0);
  const int slot = HitSlot(static_cast<uint64_t>(status));
  if (slot < 0 || !slots_[slot]) return "";
  char text[40];
  std::snprintf(text, sizeof(text), "%swatch:%llx;",
                slots_[slot]->kind == WatchKind::kWrite ? "" : "a",
                static_cast<unsigned long long>(slots_[slot]->addr));
  return text;
}

}  // namespace yhost::gdb
