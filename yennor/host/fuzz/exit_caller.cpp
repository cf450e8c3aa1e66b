#include "fuzz/exit_caller.h"

#include <signal.h>

#include "fuzz/finding.h"
#include "kernel/kernel.h"
#include "tracer/tracer.h"

namespace yhost::fuzz {
namespace {

// Keeps both breakpoints in for the whole run: each is stepped over with
// its byte put back, and planted again after the step.
class CallerWatch : public Debugger {
 public:
  explicit CallerWatch(const ElfImage& elf)
      : elf_(elf),
        check_(FunctionEntry(elf, "check")),
        crash_(FunctionEntry(elf, "crash")) {}

  Decision OnStop(Target& target, int signal) override {
    if (signal == 0) {
      for (uint64_t entry : {check_, crash_})
        if (entry != 0) (void)target.InsertBreakpoint(entry);
      return {};
    }
    if (signal != SIGTRAP) return {Resume::kContinue, signal};
    if (stepping_over_ != 0) {
      (void)target.InsertBreakpoint(stepping_over_);
      stepping_over_ = 0;
      return {};
    }
    user_regs_struct regs{};
    if (!target.at_breakpoint() || !target.GetRegisters(&regs))
      return {Resume::kContinue, signal};
    // At the entry the return address is on top of the stack.
    uint64_t ret = 0;
    const bool failing = regs.rip == crash_ || regs.rdi != 0;
    if (failing && target.ReadMemory(regs.rsp, &ret, 8) == 8)
      caller_ = elf_.Symbolize(ret);
    stepping_over_ = regs.rip;
    (void)target.RemoveBreakpoint(regs.rip);
    return {Resume::kStep};
  }
  void EndWaitsAt(Deadline&) override {}
  void OnEnd(const RunOutcome&) override {}

  const std::string& caller() const { return caller_; }

 private:
  const ElfImage& elf_;
  uint64_t check_, crash_;
  uint64_t stepping_over_ = 0;
  std::string caller_;
};

}  // namespace

std::string ExitCaller(const ImageFile& image, const ElfImage& elf,
                       const FuzzCase& c, double timeout_seconds) {
  Result<Kernel> kernel = Kernel::Create(ScenarioOf(c));
  if (!kernel) return "";
  kernel->InjectFaults(c.injections);
  CallerWatch watch(elf);
  TraceOptions options;
  options.timeout_seconds = timeout_seconds;
  options.read_symbols.clear();
  options.max_calls_kept = 0;
  options.debugger = &watch;
  (void)RunImage(image, std::move(*kernel), options);
  return watch.caller();
}

}  // namespace yhost::fuzz
