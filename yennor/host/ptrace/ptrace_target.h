// The image as a Linux child under ptrace, behind the Target interface:
// PTRACE_SYSEMU stops it at each `syscall`, and the stops ptrace reports
// are told apart here.
#pragma once

#include <sys/user.h>

#include <memory>
#include <string>

#include "ptrace/ptrace_user_space.h"
#include "ptrace/stack_window.h"
#include "ptrace/touched_pages.h"
#include "ptrace/traced_child.h"
#include "target/target.h"

namespace yhost {

class PtraceTarget : public Target {
 public:
  // Starts `image` stopped before its first instruction (see
  // TracedChild::Start); `call_site` is where the calls the stand-in makes
  // for it run.
  static Result<std::unique_ptr<PtraceTarget>> Start(const ImageFile& image,
                                                     uint64_t call_site);
  ~PtraceTarget() override;

  // Once; a copy made by Fork is born prepared.
  Status Prepare() override;

  // Makes this prepared image, not yet run, a template for copies: keeps
  // its stack window's bytes (Prepare mapped the window) and the registers.
  Status MakeTemplate();
  // A fresh copy of the template, stopped before its first instruction as
  // the template is, with its breakpoints: it shares the template's stack
  // window, which is put back as the template left it first, so only one
  // copy may live at a time. The template stays as it was. The copy is
  // held as the template is, by the same backend.
  virtual Result<std::unique_ptr<PtraceTarget>> Fork();
  bool TakeHeldHalt() override { return child_->TakeHeldStop(); }

  bool ended() const override { return child_->ended(); }
  bool Gone() override;
  Stop Ending() const override;
  void Kill() override { child_->Kill(); }
  int pidfd() const override { return child_->pidfd(); }

  Status GetRegisters(user_regs_struct* regs) override;
  Status SetRegisters(const user_regs_struct& regs) override;
  Result<uint64_t> InstructionPointer() override;
  Status SetInstructionPointer(uint64_t rip) override;
  Status GetFpRegisters(user_fpregs_struct* regs) override;
  Status SetFpRegisters(const user_fpregs_struct& regs) override;
  Result<siginfo_t> SignalInfo() override;
  Result<uint64_t> DebugRegister(int index) override;
  Status SetDebugRegister(int index, uint64_t value) override;

  Result<std::vector<ProcessMapping>> Mappings() override;
  std::vector<bool> TouchedPages(const ProcessMapping& m, uint64_t addr,
                                 size_t count) override;
  std::string Auxv() override;
  std::string Name() override;
  int ProcessId() const override { return child_->pid(); }

  UserSpace& user_space() override { return *user_; }
  const Status& user_space_status() const override;

 protected:
  Result<Stop> ResumeRaw(Motion how) override;
  size_t ReadRaw(uint64_t addr, void* out, size_t size) override;
  size_t WriteRaw(uint64_t addr, const void* data, size_t size) override;

  PtraceTarget() = default;
  // Starts the child (see Start), its backstop doing `foreign` with a
  // 32-bit call.
  Status Launch(const ImageFile& image, uint64_t call_site,
                ForeignCalls foreign);
  TracedChild& child() { return *child_; }
  // Fork's work for a backend's own copy: makes `copy`, not yet launched,
  // this template's copy.
  Status ForkInto(PtraceTarget& copy);
  bool launched() const { return child_ != nullptr; }
  // The stop a wait status of the child's stands for.
  Result<Stop> StopOf(int status);
  // A stop the image's seccomp filter asked for: here, the vsyscall
  // filter's.
  virtual Result<Stop> SeccompStop();
  Result<Stop> VsyscallStop();
  // A syscall stop: a kernel call, or a gate the kernel does not offer.
  Result<Stop> CallStop();

 private:
  std::string ProcFile(const char* name) const;
  // The kernel model's view and the memory file, once child_ is set.
  Status OpenMemory();
  int MemoryFile();
  // One word of the image's user area, at `offset`: a register or a debug
  // register.
  Result<uint64_t> PeekUser(long offset);
  Status PokeUser(long offset, uint64_t value);

  // Shared by a template and its copies.
  std::shared_ptr<StackWindow> window_;
  bool prepared_ = false;
  user_regs_struct start_regs_{};  // a template's, at its first instruction
  std::unique_ptr<TracedChild> child_;
  // The registers of the current call stop, for the injected mmap of Map.
  user_regs_struct call_regs_{};
  std::unique_ptr<PtraceUserSpace> user_;
  int mem_fd_ = -1;  // /proc/PID/mem
  std::unique_ptr<yhost::TouchedPages> touched_;
};

}  // namespace yhost
