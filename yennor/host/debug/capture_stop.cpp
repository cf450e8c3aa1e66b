#include "debug/capture_stop.h"

#include <elf.h>

namespace yhost {
namespace {

bool InCode(const ElfImage& elf, uint64_t addr) {
  for (const LoadSegment& s : elf.segments()) {
    if ((s.flags & PF_X) && addr >= s.vaddr && addr - s.vaddr < s.mem_size)
      return true;
  }
  return false;
}

// Where the caller's return address is when the function at rip has not
// built its frame; 0 when it has. Without a sized function symbol (a bare
// label) the return address is taken to be at rsp.
uint64_t ReturnSlot(const ElfImage& elf, const user_regs_struct& regs,
                    const ReadMemory& read, const ReadWord& word,
                    const IsCode& is_code) {
  const ElfSymbol* function = elf.SymbolAt(regs.rip, true);
  uint8_t prologue[4], at_ip;
  if (!function || !read(function->value, prologue, sizeof(prologue)) ||
      !read(regs.rip, &at_ip, 1))
    return regs.rsp;
  switch (FrameStateAt(prologue, at_ip, regs.rip - function->value)) {
    case FrameState::kBuilt:
      return 0;
    case FrameState::kAtRspPlus8:
      return regs.rsp + 8;
    case FrameState::kFrameless:
      return FramelessReturnSlot(regs.rsp, function->value, word, is_code);
  }
  return regs.rsp;
}

// The frames of one address: an inlined call is a frame of its own. A
// return address is looked up one byte back, inside its call.
void AddFrames(const ElfImage& elf, const SourceLines* lines, uint64_t pc,
               bool is_return, std::vector<StopFrame>* frames) {
  const uint64_t lookup = is_return ? pc - 1 : pc;
  const std::string symbol = elf.Symbolize(pc);
  std::vector<SourcePosition> positions;
  if (lines) positions = lines->Positions(lookup);
  if (positions.empty()) positions.emplace_back();
  for (const SourcePosition& at : positions)
    frames->push_back({pc, symbol, at.function, at.file, at.line, at.inlined});
}

}  // namespace

StopReport CaptureStop(const ElfImage& elf, const SourceLines* lines,
                       const user_regs_struct& regs, const ReadMemory& read) {
  StopReport report{regs, {}};
  ReadWord word = [&read](uint64_t addr, uint64_t* value) {
    return read(addr, value, sizeof(*value));
  };
  IsCode is_code = [&elf](uint64_t addr) { return InCode(elf, addr); };
  std::vector<uint64_t> pcs =
      WalkFrames({regs.rip, regs.rsp, regs.rbp},
                 ReturnSlot(elf, regs, read, word, is_code), word, is_code);
  for (size_t i = 0; i < pcs.size(); ++i)
    AddFrames(elf, lines, pcs[i], i != 0, &report.frames);
  return report;
}

}  // namespace yhost
