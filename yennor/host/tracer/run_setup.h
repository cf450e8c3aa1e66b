// What every way of running the image sets up alike: a single run, and the
// fork server's template.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "elf/elf_image.h"
#include "elf/image_file.h"
#include "ptrace/ptrace_target.h"
#include "tracer/run_result.h"
#include "tracer/tracer.h"

namespace yhost {

// A wake-up across CPUs costs several times the work of a call on these
// machines: the stand-in stays on the CPU it runs on, and the child
// inherits the mask through fork.
void PinToCurrentCpu();

// The start of the entry's page: executable, as the image's first
// instruction ran there, and never unmapped, as the image cannot unmap.
// The calls the stand-in makes for the image run there.
uint64_t CallSite(const ElfImage& elf);

// Starts `image` held by `backend`, stopped before its first instruction.
Result<std::unique_ptr<PtraceTarget>> StartTarget(const ImageFile& image,
                                                  uint64_t call_site,
                                                  Backend backend);

}  // namespace yhost
