#include "ptrace/start_calls.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/errno_text.h"

namespace yhost {
namespace {

// movabs REG, imm64 for the call's number and its six arguments, in the
// order Linux takes them: rax, rdi, rsi, rdx, r10, r8, r9.
constexpr uint8_t kLoad[7][2] = {{0x48, 0xb8}, {0x48, 0xbf}, {0x48, 0xbe},
                                 {0x48, 0xba}, {0x49, 0xba}, {0x49, 0xb8},
                                 {0x49, 0xb9}};
constexpr uint8_t kSyscall[] = {0x0f, 0x05};
// mov REG, rax for each call's result in turn: rbx, rbp, r12 to r15, which
// no call touches.
constexpr uint8_t kKeep[][3] = {{0x48, 0x89, 0xc3}, {0x48, 0x89, 0xc5},
                                {0x49, 0x89, 0xc4}, {0x49, 0x89, 0xc5},
                                {0x49, 0x89, 0xc6}, {0x49, 0x89, 0xc7}};
constexpr size_t kMaxCalls = sizeof(kKeep) / sizeof(kKeep[0]);
constexpr uint8_t kInt3 = 0xcc;
constexpr size_t kCallSize = 7 * 10 + sizeof(kSyscall) + 3;
static_assert(kMaxCalls * kCallSize + 1 <= kStartStubSpan);

uint64_t Kept(const user_regs_struct& regs, size_t index) {
  const uint64_t kept[kMaxCalls] = {regs.rbx, regs.rbp, regs.r12,
                                    regs.r13, regs.r14, regs.r15};
  return kept[index];
}

}  // namespace

void StartCalls::Add(uint64_t nr, const std::array<uint64_t, 6>& args,
                     Check check) {
  calls_.push_back({nr, args, std::move(check)});
}

std::vector<uint8_t> StartCalls::Stub() const {
  std::vector<uint8_t> code;
  for (size_t i = 0; i < calls_.size(); ++i) {
    const Call& call = calls_[i];
    for (int reg = 0; reg < 7; ++reg) {
      const uint64_t value = reg == 0 ? call.nr : call.args[reg - 1];
      code.insert(code.end(), kLoad[reg], kLoad[reg] + 2);
      for (int byte = 0; byte < 8; ++byte)
        code.push_back(static_cast<uint8_t>(value >> (8 * byte)));
    }
    code.insert(code.end(), kSyscall, kSyscall + sizeof(kSyscall));
    code.insert(code.end(), kKeep[i], kKeep[i] + 3);
  }
  code.push_back(kInt3);
  return code;
}

Status StartCalls::Run() {
  if (calls_.empty()) return {};
  if (calls_.size() > kMaxCalls)
    return Fail("too many calls to make for the image at its start");
  const std::vector<uint8_t> stub = Stub();
  const off_t site = static_cast<off_t>(child_.call_site());
  std::vector<uint8_t> original(stub.size());
  if (pread(mem_fd_, original.data(), original.size(), site) !=
      static_cast<ssize_t>(original.size()))
    return Fail(ErrnoText("cannot read the image's code"));
  if (pwrite(mem_fd_, stub.data(), stub.size(), site) !=
      static_cast<ssize_t>(stub.size()))
    return Fail(ErrnoText("cannot write the image's code"));
  Result<std::vector<int64_t>> results = RunStub(stub.size());
  const bool restored = pwrite(mem_fd_, original.data(), original.size(),
                               site) == static_cast<ssize_t>(original.size());
  if (!results) return Fail(results.error());
  if (!restored) return Fail(ErrnoText("cannot write the image's code"));
  if (ptrace(PTRACE_SETREGS, child_.pid(), nullptr, &regs_) != 0)
    return Fail(ErrnoText("PTRACE_SETREGS"));
  for (size_t i = 0; i < calls_.size(); ++i)
    YHOST_TRY(calls_[i].check((*results)[i]));
  return {};
}

// The int3's trap ends the stub. A SIGSTOP on the way is the stand-in's own
// (the time limit, an interrupt, gdb's Ctrl-C): it is held for the tracer,
// and the stub goes on.
Result<std::vector<int64_t>> StartCalls::RunStub(size_t stub_size) {
  user_regs_struct regs = regs_;
  regs.rip = child_.call_site();
  regs.orig_rax = static_cast<uint64_t>(-1);
  if (ptrace(PTRACE_SETREGS, child_.pid(), nullptr, &regs) != 0)
    return Fail(ErrnoText("PTRACE_SETREGS"));
  const int status =
      YHOST_TRY(child_.ResumeOwnCall(PTRACE_CONT, "PTRACE_CONT"));
  if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP)
    return Fail("the image stopped unexpectedly during calls made for it");
  if (ptrace(PTRACE_GETREGS, child_.pid(), nullptr, &regs) != 0)
    return Fail(ErrnoText("PTRACE_GETREGS"));
  if (regs.rip != child_.call_site() + stub_size)
    return Fail("calls made for the image did not run as expected");
  std::vector<int64_t> results;
  for (size_t i = 0; i < calls_.size(); ++i)
    results.push_back(static_cast<int64_t>(Kept(regs, i)));
  return results;
}

}  // namespace yhost
