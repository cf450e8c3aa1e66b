#include "ptrace/stack_window.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "ptrace/inject_call.h"
#include "ptrace/process_maps.h"

namespace yhost {
namespace {

constexpr uint64_t kPageSize = 4096;

// The child's [stack] mapping; nullopt when there is none.
std::optional<ProcessMapping> FindStack(
    const std::vector<ProcessMapping>& maps) {
  for (const ProcessMapping& m : maps) {
    if (m.name == "[stack]") return m;
  }
  return std::nullopt;
}

int Protection(const ProcessMapping& m) {
  return (m.read ? PROT_READ : 0) | (m.write ? PROT_WRITE : 0) |
         (m.execute ? PROT_EXEC : 0);
}

std::string LinuxError(const char* what, int64_t result) {
  return std::string("cannot share the image's stack: ") + what + ": " +
         std::strerror(static_cast<int>(-result));
}

}  // namespace

StackWindow::StackWindow() {
  fd_ =
      static_cast<int>(syscall(SYS_memfd_create, "yennor-stack", MFD_CLOEXEC));
  if (fd_ < 0) return;
  void* local = MAP_FAILED;
  if (ftruncate(fd_, kSize) == 0)
    local = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (local == MAP_FAILED) {
    close(fd_);
    fd_ = -1;
    return;
  }
  local_ = static_cast<uint8_t*>(local);
}

StackWindow::~StackWindow() {
  if (local_) munmap(local_, kSize);
  if (fd_ >= 0) close(fd_);
}

void StackWindow::Attach(StartCalls& calls, const user_regs_struct& regs,
                         const std::vector<ProcessMapping>& maps) {
  if (fd_ < 0) return;
  const std::optional<ProcessMapping> stack = FindStack(maps);
  if (!stack) return;
  const uint64_t high = stack->end;
  const uint64_t size = std::min(kSize, high - stack->start);
  const uint64_t start = high - size;
  // The stack as it stands, so the image finds it unchanged under the file:
  // before the first instruction, Linux has written only from rsp up, and
  // the pages below read as zeros in the file as in the stack.
  const uint64_t used =
      std::clamp<uint64_t>(regs.rsp & ~(kPageSize - 1), start, high);
  iovec local{local_ + (used - start), high - used};
  iovec remote{reinterpret_cast<void*>(used), high - used};
  if (process_vm_readv(calls.pid(), &local, 1, &remote, 1, 0) !=
      static_cast<ssize_t>(high - used))
    return;
  const uint64_t fd = static_cast<uint64_t>(fd_);
  calls.Add(SYS_mmap,
            {start, size, static_cast<uint64_t>(Protection(*stack)),
             MAP_SHARED | MAP_FIXED, fd, 0},
            [this, start, high](int64_t mapped) -> Status {
              if (IsLinuxError(mapped)) return Fail(LinuxError("mmap", mapped));
              start_ = start;
              end_ = high;
              return {};
            });
  // The mapping keeps the file; the image needs no descriptor for it.
  calls.Add(SYS_close, {fd}, [](int64_t) -> Status { return {}; });
}

void StackWindow::Keep() { kept_.assign(local_, local_ + (end_ - start_)); }

void StackWindow::PutBack() {
  if (!kept_.empty()) std::memcpy(local_, kept_.data(), kept_.size());
}

}  // namespace yhost
