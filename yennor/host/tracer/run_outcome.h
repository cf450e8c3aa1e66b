// Every way a run of the image can end, as one type with one printer, so no
// path forgets to report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debug/stop_report.h"

namespace yhost {

struct RunOutcome {
  enum class Kind {
    kExited,      // the image made the exit call; `status` holds its code
    kSignaled,    // a signal ended it; `signal`, `fault_*` describe it
    kTimedOut,    // it ran past the time limit; `timeout_seconds`
    kDeadlocked,  // it waited on a port nothing can ever send to
    kFailed,      // the stand-in itself failed; `failure` says how
  };
  Kind kind = Kind::kFailed;
  uint64_t status = 0;
  int signal = 0;
  // Meaningful when SignalHasFaultAddress(signal).
  uint64_t fault_address = 0;
  // Where the image stood: the faulting instruction (kSignaled, 0 when the
  // image died without stopping first) or the waiting call (kDeadlocked).
  uint64_t fault_ip = 0;
  std::string fault_symbol;  // "name+0xoff" of fault_ip, or empty
  // kSignaled by the stand-in itself: what the image did that the kernel
  // refuses with that signal, e.g. "int 0x80 is not a kernel call".
  std::string cause;
  double timeout_seconds = 0;
  // What went wrong (kFailed) or what waits forever (kDeadlocked).
  std::string failure;
  // kFailed because a signal to the stand-in interrupted the run: that
  // signal; 0 otherwise.
  int interrupt = 0;
  // Registers and call chain where the image stood: at a fault, a deadlock,
  // the time limit or an interrupt (unless it came before the image ran).
  std::optional<StopReport> stop;
};

// An ending as each of its printers reads it (the closing line, the
// report, gdb's last reply): its name, and what that kind of ending
// carries; the rest is empty.
struct EndingFields {
  const char*
      name;  // "exited", "signaled", "timed_out", "deadlocked", "failed"
  std::optional<uint64_t> status;           // exited
  std::optional<int> signal;                // signaled
  std::optional<uint64_t> fault_address;    // signaled, when the signal has one
  std::optional<std::string> fault_symbol;  // signaled; may be ""
  std::optional<std::string> failure;       // failed, deadlocked
};
EndingFields FieldsOf(const RunOutcome& outcome);

// "SIGSEGV" for SIGSEGV; "signal N" for a number without a name.
std::string SignalName(int signal);

// Whether the kernel reports a faulting address with `signal`.
bool SignalHasFaultAddress(int signal);

// The closing line's text after "yennor-run: ", e.g. "exit status 0".
std::string Describe(const RunOutcome& outcome);

// "0x… (name+0x… in FILE:LINE)" for the instruction at `ip` named
// `symbol`, placed in the source by the outcome's stop: for a stop inside
// the gate, with ", called from SYMBOL in FILE:LINE" of the code that made
// the call. Just the address when `symbol` is empty.
std::string PlacedAt(uint64_t ip, const std::string& symbol,
                     const RunOutcome& outcome);

// The lines before the closing line: the stop's backtrace and registers,
// when there is a stop.
std::vector<std::string> DescribeStop(const RunOutcome& outcome);

}  // namespace yhost
