#include "tracer/tracer.h"

#include "elf/elf_image.h"
#include "elf/image_file.h"
#include "kernel/init_types.h"
#include "ptrace/ptrace_target.h"
#include "tracer/run_setup.h"
#include "tracer/trace_loop.h"

namespace yhost {

std::vector<std::string> SlotSymbols() {
  std::vector<std::string> names;
  for (const InitType& entry : AllInitTypes()) names.emplace_back(entry.slot);
  return names;
}

RunResult RunImage(const ImageFile& image, Kernel kernel,
                   const TraceOptions& options) {
  Result<ElfImage> elf = ElfImage::Read(image);
  if (!elf) return FailedRun(elf.Within(image.path()).message);
  if (options.backend == Backend::kNotify && options.count_instructions)
    return FailedRun("counting instructions needs the ptrace backend");
  PinToCurrentCpu();
  Result<std::unique_ptr<PtraceTarget>> target =
      StartTarget(image, CallSite(*elf), options.backend);
  if (!target) return FailedRun(target.error());
  // Without DWARF, stops are placed by symbols alone.
  Result<std::unique_ptr<SourceLines>> lines = SourceLines::Open(image);
  RunResult result;
  TraceLoop(*elf, lines ? lines->get() : nullptr, kernel, **target, options,
            result)
      .Run();
  return result;
}

RunResult RunImage(const std::string& image_path, Kernel kernel,
                   const TraceOptions& options) {
  Result<ImageFile> image = ImageFile::Open(image_path);
  if (!image) return FailedRun(image.Within(image_path).message);
  return RunImage(*image, std::move(kernel), options);
}

}  // namespace yhost
