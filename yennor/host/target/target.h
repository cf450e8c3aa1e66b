// One stopped image, as every tool drives it: the trace loop runs it from
// stop to stop, the gdb server reads and changes it at a stop, the core
// writer copies it out. A backend (ptrace/, notify/) implements it; nothing
// above the backend knows how the image is held.
#pragma once

#include <signal.h>
#include <sys/user.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "kernel/user_space.h"
#include "target/mapping.h"

namespace yhost {

// Why the image stopped, or that it ended.
struct Stop {
  enum class Kind {
    kCall,         // a `syscall` from 64-bit code; `regs` hold the call:
                   // rip and the argument registers at least, the rest
                   // through GetRegisters (see AnswerSetsAllRegisters)
    kForeignGate,  // int 0x80, or a Linux call from 32-bit code; `regs`
    kTrap,         // SIGTRAP: a single step, an int3, a watchpoint
    kSignal,       // any other signal but SIGSTOP; `signal`
    kVsyscall,     // a use of the vsyscall page, before Linux emulated it
    kHalted,       // SIGSTOP: the time limit's, an interrupt's, a debugger's
    kEnded,        // the image is gone; `end_signal` or `exit_status`
  };
  Kind kind = Kind::kEnded;
  int signal = 0;  // kTrap, kSignal, kHalted
  // kTrap: the int3 of an inserted breakpoint; rip is moved back onto it.
  bool breakpoint = false;
  user_regs_struct regs{};
  int end_signal = 0;   // the signal that killed it; 0 when it exited
  int exit_status = 0;  // when it exited through Linux
  // kVsyscall: the entry used, "vsyscall gettimeofday" and the like. A
  // stop holds no text of its own, so every call's is copied as plain bytes.
  const char* entry = "";
};

class Target {
 public:
  virtual ~Target() = default;

  // Readies the image, stopped before its first instruction, for it: takes
  // away what the host put in its address space and the kernel does not.
  virtual Status Prepare() = 0;

  enum class Motion { kRun, kStep };
  // Lets the image run (to its next call, signal or end) or execute one
  // instruction, and waits for it to stop. A failure says why the image
  // could not be driven; it may have been killed meanwhile (see Gone).
  // A trap at an inserted breakpoint says so, and leaves rip on it.
  Result<Stop> Resume(Motion how);

  // Gives the image stopped at a kCall its answer: `regs` as they are to be
  // when it goes on, rax the result and orig_rax -1, or of them only rax
  // where the backend cannot set more (see AnswerSetsAllRegisters).
  virtual Status AnswerCall(const user_regs_struct& regs) {
    return SetRegisters(regs);
  }
  // Whether AnswerCall sets every register. A backend that answers through
  // seccomp's user notification sets only rax: the registers the kernel's
  // contract leaves free then keep the image's values across a call.
  virtual bool AnswerSetsAllRegisters() const { return true; }

  // A halt that came while the target drove the image for a call of its
  // own is held back until that is done; true once, when one was.
  virtual bool TakeHeldHalt() = 0;

  // Whether the image has ended and been reaped.
  virtual bool ended() const = 0;
  // After a failure to drive the image: whether that was because it was
  // killed meanwhile, waiting for its end when it was.
  virtual bool Gone() = 0;
  // How the image ended, once ended(); exit status 0 before.
  virtual Stop Ending() const = 0;
  // Kills the image and reaps it; does nothing once it has ended.
  virtual void Kill() = 0;
  // A pidfd of the image: the time limit and interrupts stop it through it,
  // and it becomes readable once the image is gone.
  virtual int pidfd() const = 0;

  virtual Status GetRegisters(user_regs_struct* regs) = 0;
  virtual Status SetRegisters(const user_regs_struct& regs) = 0;
  // rip alone, for a breakpoint's trap: a backend may move one word for
  // it where the whole set would cost more than twice as much.
  virtual Result<uint64_t> InstructionPointer();
  virtual Status SetInstructionPointer(uint64_t rip);
  virtual Status GetFpRegisters(user_fpregs_struct* regs) = 0;
  virtual Status SetFpRegisters(const user_fpregs_struct& regs) = 0;
  // The details of the signal the image stopped with.
  virtual Result<siginfo_t> SignalInfo() = 0;
  // Debug registers DR0 to DR7, by number.
  virtual Result<uint64_t> DebugRegister(int index) = 0;
  virtual Status SetDebugRegister(int index, uint64_t value) = 0;

  // The debugger's view of memory, which page protections do not limit:
  // how many of the `size` bytes from `addr` on could be read or written.
  // Reads show the bytes that breakpoints replaced; a write over one
  // changes the byte it keeps and leaves the breakpoint in place.
  size_t ReadMemory(uint64_t addr, void* out, size_t size);
  size_t WriteMemory(uint64_t addr, const void* data, size_t size);

  // A software breakpoint: an int3 over the byte at `addr`. Inserting one
  // twice, or removing one that is not there, does nothing.
  Status InsertBreakpoint(uint64_t addr);
  // The same for each of `addrs` (ascending), nearby ones in one read and
  // one write, as a coverage run sets thousands at once. On a failure none
  // of those it inserted stays, and the failure names the address.
  Status InsertBreakpoints(const std::vector<uint64_t>& addrs);
  Status RemoveBreakpoint(uint64_t addr);
  // Puts back every byte a breakpoint replaced, as far as it can.
  void RemoveAllBreakpoints();
  // Takes the breakpoints of `source`, whose memory this target's is a
  // copy of, int3 bytes and all.
  void InheritBreakpoints(const Target& source) {
    breakpoints_ = source.breakpoints_;
  }
  bool has_breakpoints() const { return !breakpoints_.empty(); }
  // Whether the last stop was at an inserted breakpoint, and at which.
  bool at_breakpoint() const { return stopped_at_.has_value(); }
  std::optional<uint64_t> breakpoint_hit() const { return stopped_at_; }

  // The image's mappings in address order.
  virtual Result<std::vector<ProcessMapping>> Mappings() = 0;
  // Whether each of the `count` pages from `addr`, inside `m`, may hold
  // more than zeros; all true when the target cannot tell.
  virtual std::vector<bool> TouchedPages(const ProcessMapping& m, uint64_t addr,
                                         size_t count) = 0;
  // The auxiliary vector the image started with, as raw words; its name;
  // and the number that names its process.
  virtual std::string Auxv() = 0;
  virtual std::string Name() = 0;
  virtual int ProcessId() const = 0;

  // The kernel model's view of memory, at a call stop: page protections
  // hold, and Map makes fresh memory for it.
  virtual UserSpace& user_space() = 0;
  // A Map that could not drive the image fails here: the run must end.
  virtual const Status& user_space_status() const = 0;

 protected:
  // What the backend provides beneath the breakpoints: the stop as the
  // image gave it, and memory as it is, int3 bytes and all.
  virtual Result<Stop> ResumeRaw(Motion how) = 0;
  virtual size_t ReadRaw(uint64_t addr, void* out, size_t size) = 0;
  virtual size_t WriteRaw(uint64_t addr, const void* data, size_t size) = 0;

 private:
  Status MarkBreakpoint(Stop* stop);
  // Breakpoints at addrs[first..last], one span of memory; appends to
  // `added` those not set before.
  Status InsertSpan(const std::vector<uint64_t>& addrs, size_t first,
                    size_t last, std::vector<uint64_t>* added);

  // Inserted breakpoints and the byte each replaced.
  std::map<uint64_t, uint8_t> breakpoints_;
  std::optional<uint64_t> stopped_at_;
};

}  // namespace yhost
