// Builds the report of a stop from the registers and the image's memory.
#pragma once

#include "debug/frame_walk.h"
#include "debug/source_lines.h"
#include "debug/stop_report.h"
#include "elf/elf_image.h"

namespace yhost {

// Reads `size` bytes of the image's memory at `addr`; false when it cannot.
using ReadMemory = std::function<bool(uint64_t addr, void* out, size_t size)>;

// `lines` may be null (an image without DWARF): frames then carry symbols
// only.
StopReport CaptureStop(const ElfImage& elf, const SourceLines* lines,
                       const user_regs_struct& regs, const ReadMemory& read);

}  // namespace yhost
