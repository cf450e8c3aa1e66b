// The trace loop: runs the image from stop to stop, services each kernel
// call through the kernel model, records it and decides how the run ends.
// It knows the image only as a Target.
#pragma once

#include <sys/user.h>

#include <cstdint>
#include <optional>
#include <string>

#include "debug/source_lines.h"
#include "elf/elf_image.h"
#include "kernel/kernel.h"
#include "target/target.h"
#include "tracer/deadline.h"
#include "tracer/register_scrambler.h"
#include "tracer/tracer.h"

namespace yhost {

class TraceLoop {
 public:
  // `result` collects the calls, the symbols read at exit and the outcome.
  // `lines` (may be null) places stops in the source.
  TraceLoop(const ElfImage& elf, const SourceLines* lines, Kernel& kernel,
            Target& target, const TraceOptions& options, RunResult& result);

  // Runs the image from its first instruction to its end; on return the
  // image is gone.
  void Run();

 private:
  bool Start();
  // Each returns true while the image runs on.
  bool Step();
  bool ServiceCall(const Stop& stop);
  // The image stopped with `signal`, or a SIGSTOP was held for it.
  bool SignalStop(int signal);
  bool DebugStop(int signal);
  bool TrapIsTheImages();
  void EndAtForeignGate();
  void PlaceCallFrom32BitCode();
  bool Finish(const CallRecord& call);
  // Gives the image its result; false, with the run ended, when it is gone.
  bool Answer(uint64_t result);
  void Record(CallRecord& call);

  // After a failure to drive the image: ends the run with `failure`,
  // unless the image turns out to have been killed meanwhile: then with
  // the way it ended.
  void EndAfterFailure(std::string failure);
  void EndOnDeath(const Stop& ending);
  void EndOnSignal(int signal);
  void EndOnVsyscall(const char* entry);
  void EndFailed(std::string failure);
  // Once the time limit or an interrupt has stopped the image: records
  // where it stood and ends the run that way; false when neither came.
  bool EndIfHalted();
  void CaptureStop();
  void ReadSymbols();

  const ElfImage& elf_;
  const SourceLines* lines_;
  Kernel& kernel_;
  Target& target_;
  const TraceOptions& options_;
  RunResult& result_;
  user_regs_struct regs_{};
  RegisterScrambler scrambler_;
  Deadline deadline_;
  // Instructions counted: up to the last call, and since it (the syscall
  // instruction of a call counts with it).
  uint64_t instructions_ = 0;
  uint64_t since_call_ = 0;
  // The debugger asked for one instruction.
  bool debug_step_ = false;
  // The trap flag as the image itself left it at the last single-step stop.
  bool image_trap_flag_ = false;
  // While the image is single-stepped, the instruction the step started at:
  // where a `syscall` from 32-bit code was, which Linux does not keep.
  std::optional<uint64_t> stepped_from_;
};

}  // namespace yhost
