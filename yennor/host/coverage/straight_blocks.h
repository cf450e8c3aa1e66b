// Straight-line blocks of an image's functions: runs of code entered only
// at their start and left only at their end, so that reaching a block's
// last line means every line in it ran. A coverage run watches such a
// block with two breakpoints in place of one a line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "elf/elf_image.h"
#include "elf/image_file.h"

namespace yhost {

// [start, end): the block's instructions.
struct CodeBlock {
  uint64_t start;
  uint64_t end;
};

// One function's code, `code` loaded at `base`, decoded and split: a block
// ends after every instruction that may not fall through (branches, calls,
// returns, kernel calls, traps, privileged and unknown instructions), and
// one starts at every direct branch target inside the function, at every
// address of `entries` (code entered from elsewhere) and at each
// rep-prefixed instruction (a stop in one leaves rip on it part done).
// Nullopt when the function cannot be split: its code does not decode, it
// holds an indirect jump, or an address of `lines` is not an instruction's
// start. Blocks ascend and cover the code.
std::optional<std::vector<CodeBlock>> SplitFunction(
    std::span<const uint8_t> code, uint64_t base,
    std::span<const uint64_t> lines, std::span<const uint64_t> entries);

// The blocks of the image's function symbols holding at least `min_lines`
// of `lines` (ascending addresses), ascending. Functions that cannot be
// split, and code no symbol covers, have none.
std::vector<CodeBlock> BlocksOfImage(const ImageFile& image,
                                     const ElfImage& elf,
                                     std::span<const uint64_t> lines,
                                     size_t min_lines);

// Both ways on from each conditional branch of one function, `code` loaded
// at `base`: where it jumps and where it falls through, each kept when it
// is an instruction's start of the function; ascending, each once. A
// search watches them beside the lines, for a branch whose two ways share
// lines. Nullopt when the function cannot be split, as SplitFunction says.
std::optional<std::vector<uint64_t>> FunctionBranchDirections(
    std::span<const uint8_t> code, uint64_t base,
    std::span<const uint64_t> lines);

// Those of every function of the image that can be split, ascending.
std::vector<uint64_t> BranchDirectionsOfImage(const ImageFile& image,
                                              const ElfImage& elf,
                                              std::span<const uint64_t> lines);

}  // namespace yhost
