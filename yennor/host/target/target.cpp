#include "target/target.h"

namespace yhost {
namespace {

constexpr uint8_t kInt3 = 0xcc;

}  // namespace

Result<Stop> Target::Resume(Motion how) {
  at_breakpoint_ = false;
  Stop stop = YHOST_TRY(ResumeRaw(how));
  if (stop.kind == Stop::Kind::kTrap) YHOST_TRY(MarkBreakpoint(&stop));
  return stop;
}

// After a breakpoint's int3 rip is one past it; a debugger wants it at the
// breakpoint, where the instruction the int3 replaced is to run. The
// registers are read only while there are breakpoints to hit.
Status Target::MarkBreakpoint(Stop* stop) {
  if (breakpoints_.empty()) return {};
  user_regs_struct regs;
  YHOST_TRY(GetRegisters(&regs));
  if (!breakpoints_.count(regs.rip - 1)) return {};
  regs.rip -= 1;
  YHOST_TRY(SetRegisters(regs));
  stop->breakpoint = at_breakpoint_ = true;
  return {};
}

size_t Target::ReadMemory(uint64_t addr, void* out, size_t size) {
  const size_t done = ReadRaw(addr, out, size);
  auto* bytes = static_cast<uint8_t*>(out);
  for (auto it = breakpoints_.lower_bound(addr);
       it != breakpoints_.end() && it->first - addr < done; ++it)
    bytes[it->first - addr] = it->second;
  return done;
}

size_t Target::WriteMemory(uint64_t addr, const void* data, size_t size) {
  const auto* in = static_cast<const uint8_t*>(data);
  std::basic_string<uint8_t> out(in, size);
  for (auto it = breakpoints_.lower_bound(addr);
       it != breakpoints_.end() && it->first - addr < size; ++it) {
    it->second = in[it->first - addr];
    out[it->first - addr] = kInt3;
  }
  return WriteRaw(addr, out.data(), out.size());
}

Status Target::InsertBreakpoint(uint64_t addr) {
  if (breakpoints_.count(addr)) return {};
  uint8_t original;
  if (ReadRaw(addr, &original, 1) != 1 || WriteRaw(addr, &kInt3, 1) != 1)
    return Fail("no memory for a breakpoint");
  breakpoints_[addr] = original;
  return {};
}

Status Target::RemoveBreakpoint(uint64_t addr) {
  auto it = breakpoints_.find(addr);
  if (it == breakpoints_.end()) return {};
  if (WriteRaw(addr, &it->second, 1) != 1)
    return Fail("no memory to remove a breakpoint from");
  breakpoints_.erase(it);
  return {};
}

void Target::RemoveAllBreakpoints() {
  for (const auto& [addr, original] : breakpoints_)
    WriteRaw(addr, &original, 1);
  breakpoints_.clear();
}

}  // namespace yhost
