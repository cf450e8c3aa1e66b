#include "target/target.h"

#include <cstdio>

namespace yhost {
namespace {

constexpr uint8_t kInt3 = 0xcc;
// Breakpoints this close share one read and one write: text is dense with
// line starts, so a span rarely holds much that is not one.
constexpr uint64_t kMaxGap = 4096;

Failure NoMemoryAt(uint64_t addr) {
  char text[64];
  std::snprintf(text, sizeof(text), "no memory for a breakpoint at %#llx",
                static_cast<unsigned long long>(addr));
  return Fail(text);
}

}  // namespace

// The stop is handed on in its Result, the one object returned, not taken
// out and wrapped anew: a stop is a few hundred bytes, and every kernel
// call makes one.
Result<Stop> Target::Resume(Motion how) {
  stopped_at_.reset();
  Result<Stop> stop = ResumeRaw(how);
  if (stop && stop->kind == Stop::Kind::kTrap) {
    if (Status marked = MarkBreakpoint(&*stop); !marked)
      stop = Fail(marked.error());
  }
  return stop;
}

// After a breakpoint's int3 rip is one past it; a debugger wants it at the
// breakpoint, where the instruction the int3 replaced is to run. The
// registers are read only while there are breakpoints to hit, and the
// signal's details only when rip is one past one: a single step onto the
// next instruction, or a SIGTRAP sent from outside, can stop there too,
// and those are the image's own.
Status Target::MarkBreakpoint(Stop* stop) {
  if (breakpoints_.empty()) return {};
  const uint64_t after = YHOST_TRY(InstructionPointer());
  if (!breakpoints_.count(after - 1)) return {};
  const siginfo_t info = YHOST_TRY(SignalInfo());
  if (info.si_code != SI_KERNEL) return {};
  YHOST_TRY(SetInstructionPointer(after - 1));
  stop->breakpoint = true;
  stopped_at_ = after - 1;
  return {};
}

Result<uint64_t> Target::InstructionPointer() {
  user_regs_struct regs;
  YHOST_TRY(GetRegisters(&regs));
  return regs.rip;
}

Status Target::SetInstructionPointer(uint64_t rip) {
  user_regs_struct regs;
  YHOST_TRY(GetRegisters(&regs));
  regs.rip = rip;
  return SetRegisters(regs);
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

Status Target::InsertBreakpoints(const std::vector<uint64_t>& addrs) {
  std::vector<uint64_t> added;
  for (size_t first = 0; first < addrs.size();) {
    size_t last = first;
    while (last + 1 < addrs.size() && addrs[last + 1] - addrs[last] <= kMaxGap)
      ++last;
    Status inserted = InsertSpan(addrs, first, last, &added);
    if (!inserted) {
      for (uint64_t addr : added) (void)RemoveBreakpoint(addr);
      return inserted;
    }
    first = last + 1;
  }
  return {};
}

// The span is read raw: one already set there reads as its int3 and is
// written back as one, keeping the byte it replaced. A write cut short is
// undone, so no int3 is left that the set does not hold.
Status Target::InsertSpan(const std::vector<uint64_t>& addrs, size_t first,
                          size_t last, std::vector<uint64_t>* added) {
  const uint64_t base = addrs[first];
  std::basic_string<uint8_t> original(addrs[last] - base + 1, 0);
  const size_t read = ReadRaw(base, original.data(), original.size());
  if (read != original.size()) return NoMemoryAt(base + read);
  std::basic_string<uint8_t> span = original;
  for (size_t i = first; i <= last; ++i)
    if (!breakpoints_.count(addrs[i])) span[addrs[i] - base] = kInt3;
  const size_t written = WriteRaw(base, span.data(), span.size());
  if (written != span.size()) {
    WriteRaw(base, original.data(), written);
    return NoMemoryAt(base + written);
  }
  for (size_t i = first; i <= last; ++i) {
    if (!breakpoints_.emplace(addrs[i], original[addrs[i] - base]).second)
      continue;
    added->push_back(addrs[i]);
  }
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
