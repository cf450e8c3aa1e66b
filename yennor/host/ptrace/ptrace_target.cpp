#include "ptrace/ptrace_target.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fstream>

#include "base/errno_text.h"
#include "ptrace/fork_copy.h"
#include "ptrace/process_maps.h"
#include "ptrace/start_calls.h"
#include "ptrace/vdso.h"
#include "ptrace/vsyscall_page.h"

namespace yhost {
namespace {

constexpr int kSyscallStop = SIGTRAP | 0x80;  // with PTRACE_O_TRACESYSGOOD
constexpr int kSeccompStop = SIGTRAP | (PTRACE_EVENT_SECCOMP << 8);
constexpr long kRipOffset = offsetof(user_regs_struct, rip);

long DebugRegisterOffset(int index) {
  return static_cast<long>(offsetof(struct user, u_debugreg) +
                           index * sizeof(unsigned long));
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

Stop EndingOf(int status) {
  Stop stop;
  if (WIFSIGNALED(status))
    stop.end_signal = WTERMSIG(status);
  else
    stop.exit_status = WEXITSTATUS(status);
  return stop;
}

}  // namespace

Result<std::unique_ptr<PtraceTarget>> PtraceTarget::Start(
    const ImageFile& image, uint64_t call_site) {
  std::unique_ptr<PtraceTarget> target(new PtraceTarget());
  YHOST_TRY(target->Launch(image, call_site, ForeignCalls::kKill));
  return target;
}

Status PtraceTarget::Launch(const ImageFile& image, uint64_t call_site,
                            ForeignCalls foreign) {
  window_ = std::make_shared<StackWindow>();
  child_ =
      YHOST_TRY(TracedChild::Start(image, window_->fd(), call_site, foreign));
  return OpenMemory();
}

Status PtraceTarget::OpenMemory() {
  user_ = std::make_unique<PtraceUserSpace>(*child_, call_regs_, *window_);
  if (MemoryFile() < 0) return Fail(ErrnoText("the image's memory"));
  return {};
}

// The debugger's view: /proc's memory file writes through the page
// protections, as a breakpoint in the code needs. A copy opens it only
// once something reads or writes that way, which most runs never do.
int PtraceTarget::MemoryFile() {
  if (mem_fd_ < 0) mem_fd_ = open(ProcFile("mem").c_str(), O_RDWR | O_CLOEXEC);
  return mem_fd_;
}

// Prepare has attached the window, at the first instruction.
Status PtraceTarget::MakeTemplate() {
  YHOST_TRY(GetRegisters(&start_regs_));
  window_->Keep();
  return {};
}

Result<std::unique_ptr<PtraceTarget>> PtraceTarget::Fork() {
  std::unique_ptr<PtraceTarget> copy(new PtraceTarget());
  YHOST_TRY(ForkInto(*copy));
  return copy;
}

Status PtraceTarget::ForkInto(PtraceTarget& copy) {
  window_->PutBack();
  const pid_t pid = YHOST_TRY(ForkStoppedCopy(*child_, start_regs_));
  copy.child_ = TracedChild::Adopt(pid, child_->call_site());
  if (copy.child_->pidfd() < 0) return Fail(ErrnoText("pidfd_open"));
  copy.window_ = window_;
  copy.prepared_ = true;
  copy.user_ = std::make_unique<PtraceUserSpace>(*copy.child_, copy.call_regs_,
                                                 *window_);
  copy.InheritBreakpoints(*this);
  return {};
}

PtraceTarget::~PtraceTarget() {
  if (mem_fd_ >= 0) close(mem_fd_);
}

std::string PtraceTarget::ProcFile(const char* name) const {
  return "/proc/" + std::to_string(child_->pid()) + "/" + name;
}

// One reading of the mappings serves both: unmapping the vDSO leaves the
// stack where it was. From here on the image's records are read and written
// through the window.
Status PtraceTarget::Prepare() {
  if (prepared_) return {};
  user_regs_struct regs;
  YHOST_TRY(GetRegisters(&regs));
  const std::vector<ProcessMapping> maps =
      YHOST_TRY(ReadProcessMaps(child_->pid()));
  prepared_ = true;
  StartCalls calls(*child_, MemoryFile(), regs);
  UnmapVdso(calls, maps);
  window_->Attach(calls, regs, maps);
  return calls.Run();
}

// Single-stepping stops after every instruction, and at a `syscall` only
// once, at its entry: each stop is one instruction.
Result<Stop> PtraceTarget::ResumeRaw(Motion how) {
  const int request =
      how == Motion::kStep ? PTRACE_SYSEMU_SINGLESTEP : PTRACE_SYSEMU;
  YHOST_TRY(child_->Resume(request, "PTRACE_SYSEMU"));
  return StopOf(YHOST_TRY(child_->Wait()));
}

Result<Stop> PtraceTarget::StopOf(int status) {
  if (child_->ended()) return Ending();
  if (WSTOPSIG(status) == kSyscallStop) return CallStop();
  if (status >> 8 == kSeccompStop) return SeccompStop();
  Stop stop;
  stop.signal = WSTOPSIG(status);
  stop.kind = stop.signal == SIGSTOP   ? Stop::Kind::kHalted
              : stop.signal == SIGTRAP ? Stop::Kind::kTrap
                                       : Stop::Kind::kSignal;
  return stop;
}

Result<Stop> PtraceTarget::SeccompStop() { return VsyscallStop(); }

Result<Stop> PtraceTarget::VsyscallStop() {
  Stop stop;
  stop.kind = Stop::Kind::kVsyscall;
  if (ptrace(PTRACE_GETREGS, child_->pid(), nullptr, &stop.regs) == 0)
    stop.entry = VsyscallName(stop.regs.rip);
  return stop;
}

// Only `syscall` from 64-bit code enters the kernel; `int 0x80`, and
// `syscall` or `sysenter` from 32-bit code, stop the image as 32-bit Linux
// calls.
Result<Stop> PtraceTarget::CallStop() {
  Stop stop;
  if (ptrace(PTRACE_GETREGS, child_->pid(), nullptr, &call_regs_) != 0)
    return Fail(ErrnoText("PTRACE_GETREGS"));
  stop.regs = call_regs_;
  __ptrace_syscall_info info;
  if (ptrace(PTRACE_GET_SYSCALL_INFO, child_->pid(), sizeof(info), &info) <= 0)
    return Fail(ErrnoText("PTRACE_GET_SYSCALL_INFO"));
  if (info.arch != AUDIT_ARCH_X86_64) {
    stop.kind = Stop::Kind::kForeignGate;
    return stop;
  }
  stop.kind = Stop::Kind::kCall;
  return stop;
}

// Whatever failed is asked about again here, as errno may be long gone:
// ptrace refuses a child that is no longer stopped with ESRCH.
bool PtraceTarget::Gone() {
  if (child_->ended()) return true;
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, child_->pid(), nullptr, &regs) == 0 ||
      errno != ESRCH)
    return false;
  while (!child_->ended() && child_->Wait()) {
  }
  return child_->ended();
}

Stop PtraceTarget::Ending() const { return EndingOf(child_->final_status()); }

Status PtraceTarget::GetRegisters(user_regs_struct* regs) {
  if (ptrace(PTRACE_GETREGS, child_->pid(), nullptr, regs) == 0) return {};
  return Fail(ErrnoText("PTRACE_GETREGS"));
}

Status PtraceTarget::SetRegisters(const user_regs_struct& regs) {
  if (ptrace(PTRACE_SETREGS, child_->pid(), nullptr, &regs) == 0) return {};
  return Fail(ErrnoText("PTRACE_SETREGS"));
}

Result<uint64_t> PtraceTarget::InstructionPointer() {
  return PeekUser(kRipOffset);
}

Status PtraceTarget::SetInstructionPointer(uint64_t rip) {
  return PokeUser(kRipOffset, rip);
}

Status PtraceTarget::GetFpRegisters(user_fpregs_struct* regs) {
  if (ptrace(PTRACE_GETFPREGS, child_->pid(), nullptr, regs) == 0) return {};
  return Fail(ErrnoText("PTRACE_GETFPREGS"));
}

Status PtraceTarget::SetFpRegisters(const user_fpregs_struct& regs) {
  if (ptrace(PTRACE_SETFPREGS, child_->pid(), nullptr, &regs) == 0) return {};
  return Fail(ErrnoText("PTRACE_SETFPREGS"));
}

Result<siginfo_t> PtraceTarget::SignalInfo() {
  siginfo_t info{};
  if (ptrace(PTRACE_GETSIGINFO, child_->pid(), nullptr, &info) == 0)
    return info;
  return Fail(ErrnoText("PTRACE_GETSIGINFO"));
}

Result<uint64_t> PtraceTarget::DebugRegister(int index) {
  return PeekUser(DebugRegisterOffset(index));
}

Status PtraceTarget::SetDebugRegister(int index, uint64_t value) {
  return PokeUser(DebugRegisterOffset(index), value);
}

// A word of -1 is as valid as any: only errno tells a failure.
Result<uint64_t> PtraceTarget::PeekUser(long offset) {
  errno = 0;
  const long value = ptrace(PTRACE_PEEKUSER, child_->pid(), offset, nullptr);
  if (errno != 0) return Fail(ErrnoText("PTRACE_PEEKUSER"));
  return static_cast<uint64_t>(value);
}

Status PtraceTarget::PokeUser(long offset, uint64_t value) {
  if (ptrace(PTRACE_POKEUSER, child_->pid(), offset, value) == 0) return {};
  return Fail(ErrnoText("PTRACE_POKEUSER"));
}

size_t PtraceTarget::ReadRaw(uint64_t addr, void* out, size_t size) {
  char* bytes = static_cast<char*>(out);
  size_t done = 0;
  while (done < size) {
    ssize_t got = pread(MemoryFile(), bytes + done, size - done,
                        static_cast<off_t>(addr + done));
    if (got <= 0) break;
    done += got;
  }
  return done;
}

size_t PtraceTarget::WriteRaw(uint64_t addr, const void* data, size_t size) {
  ssize_t wrote = pwrite(MemoryFile(), data, size, static_cast<off_t>(addr));
  return wrote > 0 ? static_cast<size_t>(wrote) : 0;
}

Result<std::vector<ProcessMapping>> PtraceTarget::Mappings() {
  return ReadProcessMaps(child_->pid());
}

std::vector<bool> PtraceTarget::TouchedPages(const ProcessMapping& m,
                                             uint64_t addr, size_t count) {
  if (!touched_) touched_ = std::make_unique<yhost::TouchedPages>(ProcessId());
  return touched_->Touched(m, addr, count);
}

std::string PtraceTarget::Auxv() { return ReadAll(ProcFile("auxv")); }

std::string PtraceTarget::Name() {
  std::string name = ReadAll(ProcFile("comm"));
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

const Status& PtraceTarget::user_space_status() const {
  return user_->status();
}

}  // namespace yhost
