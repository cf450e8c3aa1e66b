#include "fuzz/code_immediates.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

namespace yhost::fuzz {
namespace {

// Bytes a ModRM byte and what follows it (SIB, displacement) take.
size_t ModrmLength(std::span<const uint8_t> code, size_t at) {
  if (at >= code.size()) return 0;
  const uint8_t modrm = code[at];
  const uint8_t mod = modrm >> 6;
  const uint8_t rm = modrm & 7;
  size_t length = 1;
  if (mod != 3 && rm == 4) ++length;           // SIB
  if (mod == 0 && rm == 5) return length + 4;  // rip-relative
  if (mod == 0 && rm == 4 && at + 1 < code.size() && (code[at + 1] & 7) == 5)
    return length + 4;  // SIB with no base
  if (mod == 1) return length + 1;
  if (mod == 2) return length + 4;
  return length;
}

// The little-endian value of `size` bytes at `at`, sign-extended to 64
// bits as the processor extends a cmp's immediate.
std::optional<uint64_t> SignedImmediate(std::span<const uint8_t> code,
                                        size_t at, size_t size) {
  if (at + size > code.size()) return std::nullopt;
  int64_t value = 0;
  if (size == 1) value = static_cast<int8_t>(code[at]);
  if (size == 4) {
    int32_t word;
    std::memcpy(&word, &code[at], 4);
    value = word;
  }
  if (size == 8) std::memcpy(&value, &code[at], 8);
  return static_cast<uint64_t>(value);
}

// The immediate of a comparison or constant load starting at `at`, if the
// bytes there make one: cmp r/m, imm (80 /7, 81 /7, 83 /7), cmp al/eax/rax,
// imm (3c, 3d) and movabs reg, imm64 (REX.W b8+r).
std::optional<uint64_t> ImmediateAt(std::span<const uint8_t> code, size_t at) {
  size_t op = at;
  const bool rex = (code[op] & 0xf0) == 0x40;
  const bool wide = rex && (code[op] & 8) != 0;
  if (rex) ++op;
  if (op >= code.size()) return std::nullopt;
  const uint8_t opcode = code[op];
  if (wide && opcode >= 0xb8 && opcode <= 0xbf)
    return SignedImmediate(code, op + 1, 8);
  if (opcode == 0x3c) return SignedImmediate(code, op + 1, 1);
  if (opcode == 0x3d) return SignedImmediate(code, op + 1, 4);
  if (opcode != 0x80 && opcode != 0x81 && opcode != 0x83) return std::nullopt;
  if (op + 1 >= code.size() || ((code[op + 1] >> 3) & 7) != 7)
    return std::nullopt;
  const size_t imm = op + 1 + ModrmLength(code, op + 1);
  const std::optional<uint64_t> value =
      SignedImmediate(code, imm, opcode == 0x81 ? 4 : 1);
  // A byte compare's operand is the byte, not its sign extension.
  if (value && opcode == 0x80) return *value & 0xff;
  return value;
}

}  // namespace

std::vector<uint64_t> ComparisonImmediates(std::span<const uint8_t> code) {
  std::vector<uint64_t> found;
  std::set<uint64_t> seen;
  for (size_t at = 0; at < code.size(); ++at) {
    const std::optional<uint64_t> value = ImmediateAt(code, at);
    // 0 and 1 are everywhere already, and say nothing of the input.
    if (value && *value > 1 && seen.insert(*value).second)
      found.push_back(*value);
  }
  return found;
}

Result<std::vector<uint8_t>> ExecutableBytes(const ImageFile& image) {
  Result<std::string> bytes = image.Contents();
  if (!bytes) return Fail("cannot read the image's code");
  const std::string_view file = *bytes;
  Elf64_Ehdr header;
  if (file.size() < sizeof(header)) return Fail("the image is cut short");
  std::memcpy(&header, file.data(), sizeof(header));
  std::vector<uint8_t> code;
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr ph;
    const uint64_t at = header.e_phoff + uint64_t{i} * sizeof(ph);
    if (at + sizeof(ph) > file.size()) return Fail("a program header is cut");
    std::memcpy(&ph, &file[at], sizeof(ph));
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    if (ph.p_offset > file.size() || ph.p_filesz > file.size() - ph.p_offset)
      return Fail("a code segment lies outside the file");
    code.insert(code.end(), file.begin() + ph.p_offset,
                file.begin() + ph.p_offset + ph.p_filesz);
  }
  return code;
}

}  // namespace yhost::fuzz
