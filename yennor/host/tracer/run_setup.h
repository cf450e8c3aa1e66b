// What every way of running the image sets up alike: a single run, and the
// fork server's template.
#pragma once

#include <cstdint>

#include "elf/elf_image.h"

namespace yhost {

// A wake-up across CPUs costs several times the work of a call on these
// machines: the stand-in stays on the CPU it runs on, and the child
// inherits the mask through fork.
void PinToCurrentCpu();

// The start of the entry's page: executable, as the image's first
// instruction ran there, and never unmapped, as the image cannot unmap.
// The calls the stand-in makes for the image run there.
uint64_t CallSite(const ElfImage& elf);

}  // namespace yhost
