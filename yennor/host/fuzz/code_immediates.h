// The constants an image compares its input with, read out of its code:
// the immediates of `cmp` instructions and of the 64-bit moves that load a
// constant for one. The fuzzer's dictionary offers them as message types
// and bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "elf/image_file.h"

namespace yhost::fuzz {

// The immediates found in `code`, each once, in the order first found.
// The bytes are scanned at every offset, not decoded from an entry: a
// value that is no instruction's only costs the dictionary a word.
std::vector<uint64_t> ComparisonImmediates(std::span<const uint8_t> code);

// The bytes of the executable segments of the ELF file `image`.
Result<std::vector<uint8_t>> ExecutableBytes(const ImageFile& image);

}  // namespace yhost::fuzz
