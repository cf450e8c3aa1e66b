#include "tracer/run_outcome.h"

#include <signal.h>
#include <string.h>

#include <cstdio>

#include "text/hex.h"

namespace yhost {
namespace {

std::string DescribeSignal(const RunOutcome& o) {
  std::string text = "killed by " + SignalName(o.signal);
  if (o.fault_ip != 0) text += " at " + PlacedAt(o.fault_ip, o.fault_symbol, o);
  if (SignalHasFaultAddress(o.signal))
    text += ", fault address " + Hex(o.fault_address);
  if (!o.cause.empty()) text += ": " + o.cause;
  return text;
}

// ", at 0x… (name+0x… in FILE:LINE)" for a stop not otherwise placed.
std::string StoppedAt(const RunOutcome& o) {
  if (!o.stop || o.stop->frames.empty()) return "";
  const StopFrame& top = o.stop->frames[0];
  return ", at " + PlacedAt(top.pc, top.symbol, o);
}

// The kernel's gate, out of line or inlined into its caller.
bool IsGate(const StopFrame& frame) {
  constexpr std::string_view kGate = "SysCall1";
  return frame.function == kGate ||
         (frame.function.empty() && frame.symbol.starts_with(kGate));
}

// A wrapper of the call layer, inlined into the code that made the call.
bool IsCallWrapper(const StopFrame& frame) {
  return frame.inlined && frame.file.ends_with("/ycall.h");
}

// " in FILE:LINE" of the innermost frame, and for a stop inside the gate
// ", called from SYMBOL in FILE:LINE" of the code that made the call (past
// the gate and the call layer's inlined wrapper); empty parts are left out.
std::string StopPlace(const StopReport& stop) {
  if (stop.frames.empty()) return "";
  std::string text;
  const StopFrame& top = stop.frames[0];
  if (!top.file.empty()) text = " in " + FrameWhere(top);
  if (!IsGate(top)) return text;
  for (const StopFrame& frame : stop.frames) {
    if (IsGate(frame) || IsCallWrapper(frame)) continue;
    text += ", called from " +
            (frame.symbol.empty() ? Hex(frame.pc) : frame.symbol);
    if (!frame.file.empty()) text += " in " + FrameWhere(frame);
    break;
  }
  return text;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", seconds);
  return text;
}

}  // namespace

std::string SignalName(int signal) {
  const char* abbrev = sigabbrev_np(signal);
  if (!abbrev) return "signal " + std::to_string(signal);
  return std::string("SIG") + abbrev;
}

bool SignalHasFaultAddress(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL ||
         signal == SIGFPE;
}

EndingFields FieldsOf(const RunOutcome& o) {
  EndingFields fields{"failed", {}, {}, {}, {}, {}};
  switch (o.kind) {
    case RunOutcome::Kind::kExited:
      fields.name = "exited";
      fields.status = o.status;
      break;
    case RunOutcome::Kind::kSignaled:
      fields.name = "signaled";
      fields.signal = o.signal;
      if (SignalHasFaultAddress(o.signal))
        fields.fault_address = o.fault_address;
      fields.fault_symbol = o.fault_symbol;
      break;
    case RunOutcome::Kind::kTimedOut:
      fields.name = "timed_out";
      break;
    case RunOutcome::Kind::kDeadlocked:
      fields.name = "deadlocked";
      fields.failure = o.failure;
      break;
    case RunOutcome::Kind::kFailed:
      fields.failure = o.failure;
      break;
  }
  return fields;
}

std::string Describe(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case RunOutcome::Kind::kExited:
      return "exit status " + std::to_string(outcome.status);
    case RunOutcome::Kind::kSignaled:
      return DescribeSignal(outcome);
    case RunOutcome::Kind::kTimedOut:
      return "timed out after " + Seconds(outcome.timeout_seconds) + " s" +
             StoppedAt(outcome);
    case RunOutcome::Kind::kDeadlocked:
      return "deadlock: " + outcome.failure;
    case RunOutcome::Kind::kFailed:
      return "failed: " + outcome.failure + StoppedAt(outcome);
  }
  return "failed: unknown ending";
}

std::string PlacedAt(uint64_t ip, const std::string& symbol,
                     const RunOutcome& outcome) {
  if (symbol.empty()) return Hex(ip);
  const std::string place = outcome.stop ? StopPlace(*outcome.stop) : "";
  return Hex(ip) + " (" + symbol + place + ")";
}

std::vector<std::string> DescribeStop(const RunOutcome& outcome) {
  if (!outcome.stop) return {};
  return StopLines(*outcome.stop);
}

}  // namespace yhost
