// Runs the static image as a traced Linux child and services every
// `syscall` it makes through the kernel model.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/scenario.h"
#include "target/target.h"
#include "tracer/debugger.h"
#include "tracer/run_outcome.h"
#include "tracer/run_result.h"

namespace yhost {

class ImageFile;

// The program's capability slots of the init type table, in its order.
std::vector<std::string> SlotSymbols();

// How the stand-in holds the image and takes its calls: ptrace stops it
// at each; notify takes them through seccomp's user notification, at about
// half the cost, but can only set rax, so the registers the contract
// leaves free are not scrambled after a call (only at entry). Single steps
// (count_instructions, a debugger) need ptrace.
enum class Backend { kPtrace, kNotify };

struct TraceOptions {
  Backend backend = Backend::kPtrace;
  double timeout_seconds = 10;
  bool count_instructions = false;
  // Leaves the registers as the image set them, as Linux does, instead of
  // scrambling what the kernel's contract does not promise.
  bool keep_registers = false;
  // Times each call into CallRecord::nanoseconds, for the summary table:
  // two clock reads a call, left out of a run that shows no time.
  bool time_calls = false;
  // 64-bit globals of the image to read at the exit call; those the image
  // does not define are left out of the result.
  std::vector<std::string> read_symbols = SlotSymbols();
  // Called with each kernel call once the image has its answer (live
  // trace, live output, report): the record is all there is to the call.
  std::function<void(const CallRecord&)> on_call;
  // Drives the image from its first instruction on, when set; not with
  // count_instructions.
  Debugger* debugger = nullptr;
  // Called once the run has its outcome, with the image still stopped
  // (for a core file); `target` is null when the image is gone.
  std::function<void(Target* target, const RunOutcome&)> on_end;
  // Calls kept in RunResult::calls; those after are only counted, so an
  // image calling for ever does not grow the stand-in for ever.
  uint64_t max_calls_kept = 200'000;
};

// Runs `image` to its end on `kernel` (Kernel::Create has checked its
// scenario). The child never outlives the call, whichever way the run ends;
// the outcome says which way that was.
RunResult RunImage(const ImageFile& image, Kernel kernel,
                   const TraceOptions& options);
// The same for the image at `image_path`, opened first; a failure to open
// it is the run's.
RunResult RunImage(const std::string& image_path, Kernel kernel,
                   const TraceOptions& options);

// Ends the run in progress, stopping the image (killing it on a second
// call); RunImage then returns kFailed naming `signal`, with where the image
// stood. Async-signal-safe: for SIGINT and SIGTERM handlers.
void InterruptRun(int signal);

}  // namespace yhost
