#include "coverage/straight_blocks.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "coverage/x86_decoder.h"
#include "elf/image_file.h"

namespace yhost {
namespace {

struct Instruction {
  uint64_t addr;
  uint64_t next;
  bool ends_block;  // control may not go on to `next`
  bool rep;
  bool indirect_jump;
  bool conditional;                // a direct branch that may fall through
  std::optional<uint64_t> target;  // a direct branch's or call's
};

// Kernel calls, traps and instructions that stop the processor, whichever
// group the library files them under.
bool StopsFlow(unsigned id) {
  switch (id) {
    case X86_INS_SYSCALL:
    case X86_INS_SYSENTER:
    case X86_INS_SYSEXIT:
    case X86_INS_SYSRET:
    case X86_INS_INT:
    case X86_INS_INT1:
    case X86_INS_INT3:
    case X86_INS_INTO:
    case X86_INS_UD0:
    case X86_INS_UD2:
    case X86_INS_UD2B:
    case X86_INS_HLT:
    case X86_INS_INVALID:
      return true;
    default:
      return false;
  }
}

Instruction Describe(csh handle, const cs_insn& insn) {
  auto in = [&](int group) { return cs_insn_group(handle, &insn, group); };
  const bool jump = in(CS_GRP_JUMP);
  const bool branch = jump || in(CS_GRP_CALL) || in(CS_GRP_BRANCH_RELATIVE);
  const cs_x86& x86 = insn.detail->x86;
  const bool direct = x86.op_count > 0 && x86.operands[0].type == X86_OP_IMM;
  Instruction out{
      insn.address,
      insn.address + insn.size,
      branch || in(CS_GRP_RET) || in(CS_GRP_INT) || in(CS_GRP_IRET) ||
          in(CS_GRP_PRIVILEGE) || StopsFlow(insn.id),
      x86.prefix[0] == X86_PREFIX_REP || x86.prefix[0] == X86_PREFIX_REPNE,
      jump && !direct,
      branch && direct && !in(CS_GRP_CALL) && insn.id != X86_INS_JMP,
      std::nullopt};
  if (branch && direct) out.target = static_cast<uint64_t>(x86.operands[0].imm);
  return out;
}

// Every instruction of `code`, or nullopt when any byte of it does not
// decode.
std::optional<std::vector<Instruction>> Decode(std::span<const uint8_t> code,
                                               uint64_t base) {
  csh handle;
  if (!OpenX86Decoder(&handle)) return std::nullopt;
  cs_insn* insn = cs_malloc(handle);
  const uint8_t* bytes = code.data();
  size_t size = code.size();
  uint64_t addr = base;
  std::vector<Instruction> out;
  while (size > 0 && cs_disasm_iter(handle, &bytes, &size, &addr, insn))
    out.push_back(Describe(handle, *insn));
  cs_free(insn, 1);
  cs_close(&handle);
  if (size > 0) return std::nullopt;
  return out;
}

std::optional<std::vector<CodeBlock>> Split(
    const std::vector<Instruction>& code, std::span<const uint64_t> lines,
    std::span<const uint64_t> entries) {
  if (code.empty()) return std::vector<CodeBlock>();
  std::set<uint64_t> starts(entries.begin(), entries.end());
  std::set<uint64_t> at;
  for (const Instruction& i : code) {
    if (i.indirect_jump) return std::nullopt;
    at.insert(i.addr);
    if (i.target) starts.insert(*i.target);
    if (i.rep) starts.insert(i.addr);
  }
  for (uint64_t line : lines)
    if (!at.contains(line)) return std::nullopt;
  std::vector<CodeBlock> blocks{{code.front().addr, 0}};
  for (const Instruction& i : code) {
    if (i.addr != blocks.back().start && starts.contains(i.addr)) {
      blocks.back().end = i.addr;
      blocks.push_back({i.addr, 0});
    }
    blocks.back().end = i.next;
    if (i.ends_block && &i != &code.back()) blocks.push_back({i.next, 0});
  }
  return blocks;
}

// The bytes at [addr, addr + size) as the image's executable segments load
// them; empty when they lie outside their file contents.
std::span<const uint8_t> CodeAt(const std::string& file, uint64_t addr,
                                uint64_t size) {
  Elf64_Ehdr eh;
  if (file.size() < sizeof eh) return {};
  std::memcpy(&eh, file.data(), sizeof eh);
  for (uint32_t i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    const uint64_t at = eh.e_phoff + uint64_t{i} * sizeof ph;
    if (at > file.size() || file.size() - at < sizeof ph) return {};
    std::memcpy(&ph, file.data() + at, sizeof ph);
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X) || addr < ph.p_vaddr ||
        addr - ph.p_vaddr > ph.p_filesz || size > ph.p_filesz ||
        addr - ph.p_vaddr > ph.p_filesz - size || ph.p_offset > file.size() ||
        file.size() - ph.p_offset < ph.p_filesz)
      continue;
    return {reinterpret_cast<const uint8_t*>(file.data()) + ph.p_offset +
                (addr - ph.p_vaddr),
            size};
  }
  return {};
}

// An image that cannot be read has no code to split.
std::string ReadFile(const ImageFile& image) {
  Result<std::string> bytes = image.Contents();
  return bytes ? std::move(*bytes) : std::string();
}

struct Function {
  uint64_t start;
  std::span<const uint8_t> code;
  std::vector<Instruction> decoded;
};

// The sized function symbols with code, each once; one nested in another
// is not a function of its own but an entry into the other's code.
std::vector<Function> FunctionsOf(const std::string& file,
                                  const ElfImage& elf) {
  std::vector<ElfSymbol> symbols;
  for (const ElfSymbol& s : elf.symbols())
    if (s.is_function && s.size > 0) symbols.push_back(s);
  std::sort(symbols.begin(), symbols.end(),
            [](const ElfSymbol& a, const ElfSymbol& b) {
              return a.value != b.value ? a.value < b.value : a.size > b.size;
            });
  std::vector<Function> out;
  uint64_t covered_to = 0;
  for (const ElfSymbol& s : symbols) {
    if (s.value < covered_to) continue;
    covered_to = s.value + s.size;
    std::span<const uint8_t> code = CodeAt(file, s.value, s.size);
    if (!code.empty()) out.push_back({s.value, code, {}});
  }
  return out;
}

// The image's functions decoded, and the addresses code may be entered
// at: any symbol and any direct branch target of the image, not only those
// of its own function. None when any function does not decode: where its
// branches lead is not known, and any code might be entered anywhere.
std::vector<Function> DecodedFunctions(const std::string& file,
                                       const ElfImage& elf,
                                       std::vector<uint64_t>& entries) {
  std::vector<Function> functions = FunctionsOf(file, elf);
  for (const ElfSymbol& s : elf.symbols()) entries.push_back(s.value);
  for (Function& f : functions) {
    std::optional<std::vector<Instruction>> decoded = Decode(f.code, f.start);
    if (!decoded) return {};
    f.decoded = std::move(*decoded);
    for (const Instruction& i : f.decoded)
      if (i.target) entries.push_back(*i.target);
  }
  std::sort(entries.begin(), entries.end());
  return functions;
}

std::span<const uint64_t> LinesIn(std::span<const uint64_t> lines,
                                  uint64_t start, uint64_t end) {
  return std::span<const uint64_t>(
      std::lower_bound(lines.begin(), lines.end(), start),
      std::lower_bound(lines.begin(), lines.end(), end));
}

// Both ways on from each conditional branch of `code`, where each is an
// instruction's start of it.
void AddDirections(const std::vector<Instruction>& code,
                   std::vector<uint64_t>& out) {
  std::set<uint64_t> at;
  for (const Instruction& i : code) at.insert(i.addr);
  for (const Instruction& i : code) {
    if (!i.conditional) continue;
    if (at.contains(*i.target)) out.push_back(*i.target);
    if (at.contains(i.next)) out.push_back(i.next);
  }
}

void SortUnique(std::vector<uint64_t>& addrs) {
  std::sort(addrs.begin(), addrs.end());
  addrs.erase(std::unique(addrs.begin(), addrs.end()), addrs.end());
}

}  // namespace

std::optional<std::vector<CodeBlock>> SplitFunction(
    std::span<const uint8_t> code, uint64_t base,
    std::span<const uint64_t> lines, std::span<const uint64_t> entries) {
  std::optional<std::vector<Instruction>> decoded = Decode(code, base);
  if (!decoded) return std::nullopt;
  return Split(*decoded, lines, entries);
}

std::vector<CodeBlock> BlocksOfImage(const ImageFile& image,
                                     const ElfImage& elf,
                                     std::span<const uint64_t> lines,
                                     size_t min_lines) {
  const std::string file = ReadFile(image);
  std::vector<uint64_t> entries;
  const std::vector<Function> functions = DecodedFunctions(file, elf, entries);
  std::vector<CodeBlock> out;
  for (const Function& f : functions) {
    std::optional<std::vector<CodeBlock>> blocks = Split(
        f.decoded, LinesIn(lines, f.start, f.start + f.code.size()), entries);
    if (!blocks) continue;
    for (const CodeBlock& b : *blocks)
      if (LinesIn(lines, b.start, b.end).size() >= min_lines) out.push_back(b);
  }
  return out;
}

std::optional<std::vector<uint64_t>> FunctionBranchDirections(
    std::span<const uint8_t> code, uint64_t base,
    std::span<const uint64_t> lines) {
  std::optional<std::vector<Instruction>> decoded = Decode(code, base);
  if (!decoded || !Split(*decoded, lines, {})) return std::nullopt;
  std::vector<uint64_t> out;
  AddDirections(*decoded, out);
  SortUnique(out);
  return out;
}

std::vector<uint64_t> BranchDirectionsOfImage(const ImageFile& image,
                                              const ElfImage& elf,
                                              std::span<const uint64_t> lines) {
  const std::string file = ReadFile(image);
  std::vector<uint64_t> entries;
  const std::vector<Function> functions = DecodedFunctions(file, elf, entries);
  std::vector<uint64_t> out;
  for (const Function& f : functions)
    if (Split(f.decoded, LinesIn(lines, f.start, f.start + f.code.size()),
              entries))
      AddDirections(f.decoded, out);
  SortUnique(out);
  return out;
}

}  // namespace yhost
