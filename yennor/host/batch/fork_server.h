// A fork server: many runs of one image at the cost of a fork each.
//
// Start makes one template child of the image and stops it before its first
// instruction with everything a run sets up before then already done (the
// vDSO gone, the stack window mapped, the start registers kept). Run makes
// a fresh copy of the template for each run, traced from its birth, puts the
// start registers back in it and runs the trace loop on it, as RunImage runs
// a child of its own; the copy is gone when Run returns, and the template is
// never run, so no run sees anything of the one before it. One copy lives
// at a time. Under notify the copies inherit the template's filter and
// share its listener, so a copy's calls cost about half a ptrace stop.
//
// Breakpoints go into the template, so every copy starts with them; a copy
// that reaches one stops there once, the breakpoint is taken out of that
// copy alone, and the address is added to its hits. A fuzzer guided by
// coverage plants breakpoints where nothing has run yet and removes each
// from the template once a run has hit it.
//
//   Result<std::unique_ptr<ForkServer>> server = ForkServer::Start(image);
//   (*server)->InsertBreakpoint(addr);
//   RunResult result = (*server)->Run(std::move(kernel), trace_options);
//   for (uint64_t hit : (*server)->hits()) ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "kernel/kernel.h"
#include "tracer/run_result.h"
#include "tracer/tracer.h"

namespace yhost {

class ImageFile;

class ForkServer {
 public:
  // The backend of a batch, or of a fuzzer, that chose none: ptrace, as for
  // a single run, since only it scrambles the free registers after every
  // call, and a line's report must be its single run's. Notify runs a batch
  // of corvane's small scenarios 1.03× to 1.17× as fast, the fuzzer about
  // 1.4×, for those who ask for it.
  static constexpr Backend kBatchBackend = Backend::kPtrace;

  // Reads `image` and starts its template, held by `backend`, as every
  // copy is; the failure says why it could not. The stand-in is pinned to
  // the CPU it runs on, as for a single run.
  static Result<std::unique_ptr<ForkServer>> Start(const ImageFile& image,
                                                   Backend backend);
  // On the batch's backend, kBatchBackend.
  static Result<std::unique_ptr<ForkServer>> Start(const ImageFile& image) {
    return Start(image, kBatchBackend);
  }
  // Kills and reaps the template.
  ~ForkServer();

  ForkServer(const ForkServer&) = delete;
  ForkServer& operator=(const ForkServer&) = delete;

  // Runs a fresh copy of the template on `kernel` (Kernel::Create has
  // checked its scenario) to its end, exactly as RunImage would run the
  // image. `options.debugger` must be null: with breakpoints planted, the
  // server drives the copy through that hook, and instruction counting is
  // refused then (a failed outcome says so).
  RunResult Run(Kernel kernel, const TraceOptions& options);

  // Breakpoints in the template, for the copies made from now on.
  Status InsertBreakpoint(uint64_t addr);
  Status RemoveBreakpoint(uint64_t addr);

  // The breakpoints the last Run's copy reached, each once, in the order it
  // reached them.
  const std::vector<uint64_t>& hits() const { return hits_; }

 private:
  class Impl;
  explicit ForkServer(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
  std::vector<uint64_t> hits_;
};

}  // namespace yhost
