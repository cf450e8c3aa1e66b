#include "tracer/tracer.h"

#include "elf/elf_image.h"
#include "kernel/init_types.h"
#include "notify/notify_target.h"
#include "ptrace/ptrace_target.h"
#include "tracer/run_setup.h"
#include "tracer/trace_loop.h"

namespace yhost {
namespace {

RunResult Failed(std::string failure) {
  RunResult result;
  result.outcome.kind = RunOutcome::Kind::kFailed;
  result.outcome.failure = std::move(failure);
  return result;
}

Result<std::unique_ptr<Target>> StartTarget(const std::string& path,
                                            uint64_t call_site,
                                            Backend backend) {
  if (backend == Backend::kNotify)
    return std::unique_ptr<Target>(
        YHOST_TRY(NotifyTarget::Start(path, call_site)));
  return std::unique_ptr<Target>(
      YHOST_TRY(PtraceTarget::Start(path, call_site)));
}

}  // namespace

std::vector<std::string> SlotSymbols() {
  std::vector<std::string> names;
  for (const InitType& entry : AllInitTypes()) names.emplace_back(entry.slot);
  return names;
}

RunResult RunImage(const std::string& image_path, Kernel kernel,
                   const TraceOptions& options) {
  Result<ElfImage> elf = ElfImage::Read(image_path);
  if (!elf) return Failed(elf.Within(image_path).message);
  if (options.backend == Backend::kNotify && options.count_instructions)
    return Failed("counting instructions needs the ptrace backend");
  PinToCurrentCpu();
  Result<std::unique_ptr<Target>> target =
      StartTarget(image_path, CallSite(*elf), options.backend);
  if (!target) return Failed(target.error());
  // Without DWARF, stops are placed by symbols alone.
  Result<std::unique_ptr<SourceLines>> lines = SourceLines::Open(image_path);
  RunResult result;
  TraceLoop(*elf, lines ? lines->get() : nullptr, kernel, **target, options,
            result)
      .Run();
  return result;
}

}  // namespace yhost
