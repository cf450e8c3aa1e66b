#include "tracer/run_outcome.h"

#include <signal.h>
#include <string.h>

#include <cstdio>

namespace yhost {
namespace {

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llx",
                static_cast<unsigned long long>(value));
  return text;
}

std::string DescribeSignal(const RunOutcome& o) {
  std::string text = "killed by " + SignalName(o.signal);
  if (o.fault_ip != 0) {
    text += " at " + Hex(o.fault_ip);
    if (!o.fault_symbol.empty()) text += " (" + o.fault_symbol + ")";
  }
  if (SignalHasFaultAddress(o.signal))
    text += ", fault address " + Hex(o.fault_address);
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

std::string Describe(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case RunOutcome::Kind::kExited:
      return "exit status " + std::to_string(outcome.status);
    case RunOutcome::Kind::kSignaled:
      return DescribeSignal(outcome);
    case RunOutcome::Kind::kTimedOut:
      return "timed out after " + Seconds(outcome.timeout_seconds) + " s";
    case RunOutcome::Kind::kDeadlocked:
      return "deadlock: " + outcome.failure;
    case RunOutcome::Kind::kFailed:
      return "failed: " + outcome.failure;
  }
  return "failed: unknown ending";
}

int ExitCode(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case RunOutcome::Kind::kExited:
      return outcome.status == 0 ? 0 : 1;
    case RunOutcome::Kind::kSignaled:
    case RunOutcome::Kind::kTimedOut:
    case RunOutcome::Kind::kDeadlocked:
      return 3;
    case RunOutcome::Kind::kFailed:
      return 4;
  }
  return 4;
}

}  // namespace yhost
