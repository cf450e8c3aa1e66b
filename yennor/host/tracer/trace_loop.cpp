#include "tracer/trace_loop.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "debug/capture_stop.h"
#include "kernel/call_table.h"
#include "tracer/interrupt.h"

namespace yhost {
namespace {

constexpr long kTrapFlag = 0x100;  // TF in eflags

}  // namespace

TraceLoop::TraceLoop(const ElfImage& elf, const SourceLines* lines,
                     Kernel& kernel, Target& target,
                     const TraceOptions& options, RunResult& result)
    : elf_(elf),
      lines_(lines),
      kernel_(kernel),
      target_(target),
      options_(options),
      result_(result),
      deadline_(target.pidfd(), options.timeout_seconds) {}

void TraceLoop::Run() {
  // As the scenario filled the port, until a call is recorded.
  result_.unread_messages = kernel_.unread_messages();
  SetInterruptTarget(target_.pidfd());
  if (options_.debugger) options_.debugger->EndWaitsAt(deadline_);
  if (Start() && (!options_.debugger || DebugStop(0))) {
    while (Step()) {
    }
  }
  SetInterruptTarget(-1);
  deadline_.Disarm();
  if (options_.on_end)
    options_.on_end(target_.ended() ? nullptr : &target_, result_.outcome);
  if (options_.debugger) options_.debugger->OnEnd(result_.outcome);
  target_.Kill();
  if (options_.count_instructions)
    result_.instructions = instructions_ + since_call_;
}

// The kernel puts the init port in rdi before the first instruction.
bool TraceLoop::Start() {
  Status ready = target_.Prepare();
  if (ready) ready = target_.GetRegisters(&regs_);
  if (ready) {
    if (!options_.keep_registers) scrambler_.AtEntry(regs_);
    regs_.rdi = kernel_.init_port();
    ready = target_.SetRegisters(regs_);
  }
  if (ready) return true;
  EndAfterFailure(ready.error());
  return false;
}

bool TraceLoop::Step() {
  // One held while the stand-in set the image up, before it ran.
  if (target_.TakeHeldHalt()) return SignalStop(SIGSTOP);
  const Target::Motion how = options_.count_instructions || debug_step_
                                 ? Target::Motion::kStep
                                 : Target::Motion::kRun;
  // regs_ holds the stop's registers: those of the call just answered, of
  // the step just counted, or read for the debugger's step.
  stepped_from_.reset();
  if (how == Target::Motion::kStep) stepped_from_ = regs_.rip;
  Result<Stop> stop = target_.Resume(how);
  if (!stop) {
    EndAfterFailure(stop.error());
    return false;
  }
  switch (stop->kind) {
    case Stop::Kind::kEnded:
      EndOnDeath(*stop);
      return false;
    case Stop::Kind::kCall:
    case Stop::Kind::kForeignGate:
      // A step over a `syscall` ends once the call is serviced; a stop held
      // while it was is the one the debugger is told of.
      if (!ServiceCall(*stop)) return false;
      if (target_.TakeHeldHalt()) return SignalStop(SIGSTOP);
      return !debug_step_ || DebugStop(SIGTRAP);
    case Stop::Kind::kVsyscall:
      EndOnVsyscall(stop->entry);
      return false;
    case Stop::Kind::kTrap:
    case Stop::Kind::kSignal:
    case Stop::Kind::kHalted:
      break;
  }
  return SignalStop(stop->signal);
}

bool TraceLoop::SignalStop(int signal) {
  if (signal == SIGSTOP && EndIfHalted()) return false;
  if (options_.debugger) return DebugStop(signal);
  if (options_.count_instructions && signal == SIGTRAP) {
    Result<siginfo_t> info = target_.SignalInfo();
    if (!info) {
      EndAfterFailure(info.error());
      return false;
    }
    // A step's trap counts its instruction, and ends the image only when its
    // own trap flag raised it too; an int3 or a SIGTRAP the image raises
    // ends it as it would uncounted.
    if (info->si_code == TRAP_TRACE) {
      ++since_call_;
      if (!TrapIsTheImages()) return true;
    }
  }
  EndOnSignal(signal);
  return false;
}

// A single-step trap follows each instruction that starts with the trap
// flag set. Linux hides the flag while only the stepper set it, so the flag
// read at the previous stop is the image's own: when it was set, this trap
// would have come uncounted too. The flag is read afresh for the next stop,
// with all the registers in one request: the next step starts at their rip.
bool TraceLoop::TrapIsTheImages() {
  bool was_set = image_trap_flag_;
  image_trap_flag_ =
      target_.GetRegisters(&regs_) && (regs_.eflags & kTrapFlag) != 0;
  return was_set;
}

// The debugger has the stopped image until it says how to go on, or until
// the time limit or an interrupt ends the run meanwhile. A signal it lets
// the image have would end it: the run ends as that signal, as it does
// without a debugger.
bool TraceLoop::DebugStop(int signal) {
  Debugger::Decision decision = options_.debugger->OnStop(target_, signal);
  if (EndIfHalted()) return false;
  debug_step_ = decision.resume == Debugger::Resume::kStep;
  // The debugger may have moved the image.
  if (debug_step_) (void)target_.GetRegisters(&regs_);
  if (decision.resume == Debugger::Resume::kKill) {
    EndOnSignal(SIGKILL);
    return false;
  }
  if (decision.signal == 0) return true;
  EndOnSignal(decision.signal);
  return false;
}

// Only `syscall` enters the kernel. `int 0x80`, and `syscall` or
// `sysenter` from 32-bit code fault, as at any gate the kernel does not
// offer: the image ends at the instruction with SIGSEGV, named.
void TraceLoop::EndAtForeignGate() {
  uint8_t insn[2] = {};
  target_.user_space().Read(regs_.rip - sizeof(insn), insn, sizeof(insn));
  const bool int80 = insn[0] == 0xcd && insn[1] == 0x80;
  if (int80)
    regs_.rip -= sizeof(insn);
  else if (stepped_from_)
    PlaceCallFrom32BitCode();
  const bool placed = int80 || stepped_from_;
  if (placed) {
    regs_.orig_rax = static_cast<uint64_t>(-1);
    (void)target_.SetRegisters(regs_);
  }
  EndOnSignal(SIGSEGV);
  RunOutcome& out = result_.outcome;
  out.fault_address = 0;
  out.cause = int80 ? "int 0x80 is not a kernel call"
                    : "a 32-bit Linux call is not a kernel call";
  if (placed) return;
  // Not an address of the image's: say so rather than name it.
  out.fault_ip = 0;
  out.fault_symbol.clear();
  out.stop.reset();
  out.cause +=
      " (made from 32-bit code, at an address Linux does not keep; "
      "--count-instructions names it)";
}

// Linux enters a call from 32-bit code with rip at its own return point in
// the vDSO; for a `syscall`, with the image's ebp in rcx and a word of its
// stack in rbp. The single-stepped image is put back at the instruction,
// and after a `syscall` with rcx holding the address after it, as the
// instruction leaves it.
void TraceLoop::PlaceCallFrom32BitCode() {
  regs_.rip = *stepped_from_;
  uint8_t insn[2] = {};
  target_.user_space().Read(regs_.rip, insn, sizeof(insn));
  if (insn[0] != 0x0f || insn[1] != 0x05) return;
  regs_.rbp = regs_.rcx;
  regs_.rcx = regs_.rip + sizeof(insn);
}

bool TraceLoop::ServiceCall(const Stop& stop) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started =
      options_.time_calls ? Clock::now() : Clock::time_point{};
  regs_ = stop.regs;
  if (options_.count_instructions) ++since_call_;
  if (stop.kind == Stop::Kind::kForeignGate) {
    EndAtForeignGate();
    return false;
  }
  if (options_.debugger) options_.debugger->OnCall(target_, regs_.rip);
  CallRecord call = kernel_.Handle(regs_.rdi, regs_.rsi, target_.user_space());
  // A Map drives the image; it may have been killed meanwhile.
  if (const Status& mapped = target_.user_space_status();
      target_.ended() || !mapped) {
    EndAfterFailure(mapped ? "" : mapped.error());
    return false;
  }
  const bool ends = call.ending != CallRecord::Ending::kNone;
  // A call is recorded only once the image has its answer: one killed
  // while it was serviced never saw the result, so the run must not say
  // it did.
  if (!ends && !Answer(call.result)) return false;
  if (options_.time_calls)
    call.nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           Clock::now() - started)
                           .count();
  Record(call);
  return ends ? Finish(call) : true;
}

bool TraceLoop::Answer(uint64_t result) {
  if (!options_.keep_registers && target_.AnswerSetsAllRegisters())
    scrambler_.AfterCall(regs_);
  regs_.rax = result;
  // Nothing of the emulated call may be restarted by Linux.
  regs_.orig_rax = static_cast<uint64_t>(-1);
  Status answered = target_.AnswerCall(regs_);
  if (answered) return true;
  EndAfterFailure(answered.error());
  return false;
}

void TraceLoop::Record(CallRecord& call) {
  call.instructions = since_call_;
  if (result_.calls.size() < options_.max_calls_kept)
    result_.calls.push_back({call.number, call.result, since_call_});
  else
    ++result_.calls_left_out;
  instructions_ += since_call_;
  since_call_ = 0;
  // Only recorded calls count: a debug call or a receive killed before its
  // answer is in neither the calls nor the live output, so its line or its
  // message is not in the result either.
  result_.unread_messages = call.unread_messages;
  if (options_.on_call) options_.on_call(call);
  if (call.line) result_.lines.push_back(std::move(*call.line));
}

bool TraceLoop::Finish(const CallRecord& call) {
  RunOutcome& out = result_.outcome;
  if (call.ending == CallRecord::Ending::kExit) {
    ReadSymbols();
    out.kind = RunOutcome::Kind::kExited;
    out.status = call.result;
    return false;
  }
  out.kind = RunOutcome::Kind::kDeadlocked;
  // The stop shows all the registers of the waiting call, which a backend
  // may not have read at the call.
  (void)target_.GetRegisters(&regs_);
  out.fault_ip = regs_.rip;
  out.fault_symbol = elf_.Symbolize(regs_.rip);
  CaptureStop();
  out.failure = CallLabel(call.number) + " at " +
                PlacedAt(out.fault_ip, out.fault_symbol, out) +
                " waits for a message nothing can send";
  return false;
}

// The time limit or an interrupt may kill the image after its stop was
// waited for, at any point while the target drives it, a call made for it
// included: the end that follows then says how the run ended.
void TraceLoop::EndAfterFailure(std::string failure) {
  if (EndIfHalted()) return;
  if (!target_.Gone()) {
    EndFailed(std::move(failure));
    return;
  }
  EndOnDeath(target_.Ending());
}

void TraceLoop::EndOnDeath(const Stop& ending) {
  RunOutcome& out = result_.outcome;
  if (deadline_.Disarm()) {
    out.kind = RunOutcome::Kind::kTimedOut;
    out.timeout_seconds = options_.timeout_seconds;
  } else if (const int interrupt = InterruptSignal(); interrupt != 0) {
    EndFailed("interrupted by " + SignalName(interrupt));
    out.interrupt = interrupt;
  } else if (ending.end_signal != 0) {
    out.kind = RunOutcome::Kind::kSignaled;
    out.signal = ending.end_signal;
  } else {
    EndFailed("the image ended through Linux with status " +
              std::to_string(ending.exit_status));
  }
}

// The backstop stopped a use of the page before Linux emulated it:
// the image ends as it would where the page is not mapped, named by the
// entry it called.
void TraceLoop::EndOnVsyscall(const char* entry) {
  EndOnSignal(SIGSEGV);
  RunOutcome& out = result_.outcome;
  out.fault_address = out.fault_ip;
  if (*entry != 0) out.fault_symbol = entry;
}

void TraceLoop::EndOnSignal(int signal) {
  RunOutcome& out = result_.outcome;
  out.kind = RunOutcome::Kind::kSignaled;
  out.signal = signal;
  Result<siginfo_t> info = target_.SignalInfo();
  if (info && SignalHasFaultAddress(signal))
    out.fault_address = reinterpret_cast<uint64_t>(info->si_addr);
  if (target_.GetRegisters(&regs_)) {
    out.fault_ip = regs_.rip;
    out.fault_symbol = elf_.Symbolize(regs_.rip);
    CaptureStop();
  }
}

// The stop comes as SIGSTOP, at the image's next stop, or while the
// stand-in drives it for a call: wherever it comes, the registers of that
// moment are where the image stood.
bool TraceLoop::EndIfHalted() {
  if (!deadline_.fired() && InterruptSignal() == 0) return false;
  if (!target_.ended() && target_.GetRegisters(&regs_)) CaptureStop();
  EndOnDeath(target_.Ending());
  return true;
}

void TraceLoop::CaptureStop() {
  result_.outcome.stop = yhost::CaptureStop(
      elf_, lines_, regs_, [this](uint64_t addr, void* out, size_t size) {
        return target_.user_space().Read(addr, out, size);
      });
}

void TraceLoop::EndFailed(std::string failure) {
  result_.outcome.kind = RunOutcome::Kind::kFailed;
  result_.outcome.failure = std::move(failure);
}

// The slots lie side by side in the image's data: one read of the span
// they cover serves them all, where a read each cost a system call each.
// A span that does not read whole (a gap between mappings) is read
// symbol by symbol.
void TraceLoop::ReadSymbols() {
  constexpr uint64_t kMaxSpan = 4096;
  std::vector<std::pair<const std::string*, uint64_t>> found;
  uint64_t low = UINT64_MAX, high = 0;
  for (const std::string& name : options_.read_symbols) {
    const ElfSymbol* symbol = elf_.FindSymbol(name);
    if (!symbol || symbol->value > UINT64_MAX - sizeof(uint64_t)) continue;
    found.emplace_back(&name, symbol->value);
    low = std::min(low, symbol->value);
    high = std::max(high, symbol->value + sizeof(uint64_t));
  }
  std::vector<uint8_t> span;
  if (!found.empty() && high - low <= kMaxSpan) {
    span.resize(high - low);
    if (!target_.user_space().Read(low, span.data(), span.size())) span.clear();
  }
  for (const auto& [name, addr] : found) {
    uint64_t value;
    if (!span.empty())
      std::memcpy(&value, span.data() + (addr - low), sizeof(value));
    else if (!target_.user_space().Read(addr, &value, sizeof(value)))
      continue;
    result_.symbols.emplace_back(*name, value);
  }
}

}  // namespace yhost
