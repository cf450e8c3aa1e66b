#include "batch/fork_server.h"

#include "batch/breakpoint_hits.h"
#include "debug/source_lines.h"
#include "elf/elf_image.h"
#include "elf/image_file.h"
#include "ptrace/ptrace_target.h"
#include "tracer/run_setup.h"
#include "tracer/trace_loop.h"

namespace yhost {

// What a run needs of the image, read once: its ELF, its DWARF (when it has
// any) and the prepared template.
class ForkServer::Impl {
 public:
  Impl(ElfImage elf, std::unique_ptr<SourceLines> lines,
       std::unique_ptr<PtraceTarget> tmpl, Backend backend)
      : elf(std::move(elf)),
        lines(std::move(lines)),
        tmpl(std::move(tmpl)),
        backend(backend) {}

  ElfImage elf;
  std::unique_ptr<SourceLines> lines;
  std::unique_ptr<PtraceTarget> tmpl;
  Backend backend;
};

Result<std::unique_ptr<ForkServer>> ForkServer::Start(const ImageFile& image,
                                                      Backend backend) {
  Result<ElfImage> elf = ElfImage::Read(image);
  if (!elf) return Fail(elf.Within(image.path()).message);
  PinToCurrentCpu();
  std::unique_ptr<PtraceTarget> tmpl =
      YHOST_TRY(StartTarget(image, CallSite(*elf), backend));
  YHOST_TRY(tmpl->Prepare());
  YHOST_TRY(tmpl->MakeTemplate());
  Result<std::unique_ptr<SourceLines>> lines = SourceLines::Open(image);
  return std::unique_ptr<ForkServer>(new ForkServer(std::make_unique<Impl>(
      std::move(*elf), lines ? std::move(*lines) : nullptr, std::move(tmpl),
      backend)));
}

ForkServer::ForkServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ForkServer::~ForkServer() = default;

RunResult ForkServer::Run(Kernel kernel, const TraceOptions& options) {
  hits_.clear();
  if (options.debugger)
    return FailedRun("a run of the fork server takes no debugger");
  if (impl_->backend == Backend::kNotify && options.count_instructions)
    return FailedRun("counting instructions needs the ptrace backend");
  if (impl_->tmpl->has_breakpoints() && options.count_instructions)
    return FailedRun("a run with breakpoints planted counts no instructions");
  Result<std::unique_ptr<PtraceTarget>> copy = impl_->tmpl->Fork();
  if (!copy) return FailedRun(copy.error());
  BreakpointHits hits(hits_);
  TraceOptions run = options;
  if (impl_->tmpl->has_breakpoints()) run.debugger = &hits;
  RunResult result;
  TraceLoop(impl_->elf, impl_->lines.get(), kernel, **copy, run, result).Run();
  return result;
}

Status ForkServer::InsertBreakpoint(uint64_t addr) {
  return impl_->tmpl->InsertBreakpoint(addr);
}

Status ForkServer::RemoveBreakpoint(uint64_t addr) {
  return impl_->tmpl->RemoveBreakpoint(addr);
}

}  // namespace yhost
