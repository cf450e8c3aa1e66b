// A Target whose stops a test scripts. Signals need a process to land on:
// the time limit and interrupts reach a real child that only waits, and the
// fake reports that child's stops and death as its image's.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <deque>
#include <functional>

#include "../kernel/fake_user_space.h"
#include "target/target.h"

namespace yhost {

class FakeTarget : public Target {
 public:
  FakeTarget();
  ~FakeTarget() override;

  // What Resume returns in turn; once they are used up it waits for the
  // child to be stopped (kHalted) or killed (kEnded).
  std::deque<Stop> stops;
  // What SetRegisters returns once the image has run, as it answers a
  // call; success when unset.
  std::function<Status()> on_answer;
  // Set by whoever kills the child: Gone then waits for its death, as
  // ptrace's ESRCH tells the backend the image is no longer stopped.
  bool killed = false;
  int resumes = 0;
  // The registers the image stops with, and the details of its signal: an
  // int3's unless a test says otherwise.
  user_regs_struct regs{};
  siginfo_t signal_info{.si_signo = SIGTRAP, .si_code = SI_KERNEL};
  FakeUserSpace memory{4096};
  // The image's one mapping, read and written raw by the debugger's view.
  static constexpr uint64_t kImageBase = 0x400000;
  std::string image = std::string(4096, '\0');
  // The raw reads and writes of it, as a backend makes calls into Linux.
  int raw_reads = 0, raw_writes = 0;

  pid_t child() const { return child_; }
  // Waits, boundedly, for the child's death; whether it came.
  bool AwaitDeath();

  Status Prepare() override { return {}; }
  bool TakeHeldHalt() override { return false; }
  bool ended() const override;
  bool Gone() override { return killed && AwaitDeath(); }
  Stop Ending() const override;
  void Kill() override;
  int pidfd() const override { return pidfd_; }

  Status GetRegisters(user_regs_struct* out) override;
  Status SetRegisters(const user_regs_struct& in) override;
  Status GetFpRegisters(user_fpregs_struct*) override { return Fail("none"); }
  Status SetFpRegisters(const user_fpregs_struct&) override {
    return Fail("none");
  }
  Result<siginfo_t> SignalInfo() override { return signal_info; }
  Result<uint64_t> DebugRegister(int) override { return Fail("none"); }
  Status SetDebugRegister(int, uint64_t) override { return Fail("none"); }
  Result<std::vector<ProcessMapping>> Mappings() override;
  std::vector<bool> TouchedPages(const ProcessMapping&, uint64_t,
                                 size_t count) override {
    return std::vector<bool>(count, true);
  }
  std::string Auxv() override { return ""; }
  std::string Name() override { return "fake"; }
  int ProcessId() const override { return child_; }
  UserSpace& user_space() override { return memory; }
  const Status& user_space_status() const override { return user_status_; }

 protected:
  Result<Stop> ResumeRaw(Motion how) override;
  size_t ReadRaw(uint64_t addr, void* out, size_t size) override;
  size_t WriteRaw(uint64_t addr, const void* data, size_t size) override;

 private:
  // The child's state without reaping it: 0 while it runs, else CLD_*.
  int State(siginfo_t* info) const;

  pid_t child_;
  int pidfd_;
  bool reaped_ = false;
  Status user_status_;
};

}  // namespace yhost
