// A Target whose stops a test scripts. Signals need a process to land on:
// the time limit and interrupts reach a real child that only waits, and the
// fake reports that child's stops and death as its image's.
#pragma once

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
  // The registers the image stops with.
  user_regs_struct regs{};
  FakeUserSpace memory{4096};

  pid_t child() const { return child_; }
  // Waits, boundedly, for the child's death; whether it came.
  bool AwaitDeath();

  Status Prepare() override { return {}; }
  Result<Stop> Resume(Motion how) override;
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
  Result<siginfo_t> SignalInfo() override { return Fail("none"); }
  Result<uint64_t> DebugRegister(int) override { return Fail("none"); }
  Status SetDebugRegister(int, uint64_t) override { return Fail("none"); }
  size_t ReadMemory(uint64_t, void*, size_t) override { return 0; }
  size_t WriteMemory(uint64_t, const void*, size_t) override { return 0; }
  Result<std::vector<ProcessMapping>> Mappings() override {
    return std::vector<ProcessMapping>{};
  }
  std::vector<bool> TouchedPages(const ProcessMapping&, uint64_t,
                                 size_t count) override {
    return std::vector<bool>(count, true);
  }
  std::string Auxv() override { return ""; }
  std::string Name() override { return "fake"; }
  int ProcessId() const override { return child_; }
  UserSpace& user_space() override { return memory; }
  Status user_space_status() const override { return {}; }

 private:
  // The child's state without reaping it: 0 while it runs, else CLD_*.
  int State(siginfo_t* info) const;

  pid_t child_;
  int pidfd_;
  bool reaped_ = false;
};

}  // namespace yhost
