// Where a check or crash ending came from: the run made again with a
// breakpoint at the entry of each, reading the return address when check
// is given an error or crash is called. Slower than a watched run, so only
// a finding pays for it.
#pragma once

#include <cstdint>
#include <string>

#include "elf/elf_image.h"
#include "elf/image_file.h"
#include "fuzz/fuzz_case.h"

namespace yhost::fuzz {

// "ParseInitPort+0x30" for the code that made the last failing call of
// check or crash in a run of `c`; empty when none did.
std::string ExitCaller(const ImageFile& image, const ElfImage& elf,
                       const FuzzCase& c, double timeout_seconds);

}  // namespace yhost::fuzz
