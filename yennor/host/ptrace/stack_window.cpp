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

// The child's [stack] mapping; nullopt when there is none.
std::optional<ProcessMapping> FindStack(pid_t pid) {
  Result<std::vector<ProcessMapping>> maps = ReadProcessMaps(pid);
  if (!maps) return std::nullopt;
  for (const ProcessMapping& m : *maps) {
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

Status StackWindow::Attach(TracedChild& child, const user_regs_struct& regs) {
  if (fd_ < 0) return {};
  const std::optional<ProcessMapping> stack = FindStack(child.pid());
  if (!stack) return {};
  const uint64_t high = stack->end;
  const uint64_t size = std::min(kSize, high - stack->start);
  const uint64_t start = high - size;
  // The stack as it stands, so the image finds it unchanged under the file.
  iovec local{local_, size};
  iovec remote{reinterpret_cast<void*>(start), size};
  if (process_vm_readv(child.pid(), &local, 1, &remote, 1, 0) !=
      static_cast<ssize_t>(size))
    return {};
  const uint64_t fd = static_cast<uint64_t>(fd_);
  const int64_t mapped = YHOST_TRY(
      InjectSyscall(child, regs, SYS_mmap,
                    {start, size, static_cast<uint64_t>(Protection(*stack)),
                     MAP_SHARED | MAP_FIXED, fd, 0}));
  if (IsLinuxError(mapped)) return Fail(LinuxError("mmap", mapped));
  // The mapping keeps the file; the image needs no descriptor for it.
  YHOST_TRY(InjectSyscall(child, regs, SYS_close, {fd}));
  start_ = start;
  end_ = high;
  return {};
}

void StackWindow::Keep() { kept_.assign(local_, local_ + (end_ - start_)); }

void StackWindow::PutBack() {
  if (!kept_.empty()) std::memcpy(local_, kept_.data(), kept_.size());
}

}  // namespace yhost
