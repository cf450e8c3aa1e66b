// The addresses a search watches, each a slot of the workers' shared
// coverage: the lines' code points first, then the branch directions'
// addresses that are no line's. A direction whose address is a line's
// shares that line's slot and breakpoint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "coverage/code_points.h"
#include "elf/elf_image.h"
#include "elf/image_file.h"

namespace yhost::fuzz {

struct Watched {
  std::vector<uint64_t> slots;          // each slot's address
  std::vector<size_t> direction_slots;  // the slot of each direction
};

// `directions` ascending, each once.
Watched WatchedOf(const CodePoints& points,
                  const std::vector<uint64_t>& directions);

// Those of the image: its lines and the branch directions the coverage's
// disassembly reads.
Watched WatchedOfImage(const ImageFile& image, const ElfImage& elf,
                       const CodePoints& points);

}  // namespace yhost::fuzz
