#include "ptrace/ptrace_user_space.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ptrace/inject_call.h"

namespace yhost {
namespace {

// x86-64 pages; ReadString never reads across one in a single transfer, so
// a text ending just before an unmapped page is still found.
constexpr uint64_t kPageSize = 4096;

iovec Remote(uint64_t addr, uint64_t size) {
  return {reinterpret_cast<void*>(addr), size};
}

// Between the window and the stand-in's memory. Most copies are one word,
// a count, a size or a handle, copied without a call.
void CopyShared(void* to, const void* from, uint64_t size) {
  if (size == sizeof(uint64_t))
    std::memcpy(to, from, sizeof(uint64_t));
  else
    std::memcpy(to, from, size);
}

}  // namespace

bool PtraceUserSpace::Read(uint64_t addr, void* out, uint64_t size) {
  if (size == 0) return true;
  if (const uint8_t* shared = window_.Find(addr, size)) {
    CopyShared(out, shared, size);
    return true;
  }
  iovec local{out, size};
  iovec remote = Remote(addr, size);
  ssize_t got = process_vm_readv(child_.pid(), &local, 1, &remote, 1, 0);
  return got >= 0 && static_cast<uint64_t>(got) == size;
}

// A call writes a few words, nearly always all in the window: each is found
// there once and copied without a system call. The window is writable
// throughout, so these writes cannot fail part way; they are made in order,
// as the remote ones would be.
bool PtraceUserSpace::WriteAll(std::span<const UserWrite> writes) {
  std::array<uint8_t*, 8> to;
  size_t found = 0;
  while (found < writes.size() && found < to.size() &&
         (to[found] = window_.Find(writes[found].addr, writes[found].size)))
    ++found;
  if (found == writes.size()) {
    for (size_t i = 0; i < found; ++i)
      CopyShared(to[i], writes[i].data, writes[i].size);
    return true;
  }
  uint64_t total = 0;
  for (const UserWrite& w : writes) total += w.size;
  if (total == 0) return true;
  return WriteRemote(writes, total);
}

bool PtraceUserSpace::WriteRemote(std::span<const UserWrite> writes,
                                  uint64_t total) {
  old_.resize(total);
  local_.clear();
  remote_.clear();
  uint64_t at = 0;
  for (const UserWrite& w : writes) {
    local_.push_back({old_.data() + at, w.size});
    remote_.push_back(Remote(w.addr, w.size));
    at += w.size;
  }
  // The old bytes, to undo a write that fails part way.
  ssize_t got = process_vm_readv(child_.pid(), local_.data(), local_.size(),
                                 remote_.data(), remote_.size(), 0);
  if (got < 0 || static_cast<uint64_t>(got) != total) return false;
  for (size_t i = 0; i < writes.size(); ++i)
    local_[i].iov_base = const_cast<void*>(writes[i].data);
  ssize_t put = process_vm_writev(child_.pid(), local_.data(), local_.size(),
                                  remote_.data(), remote_.size(), 0);
  if (put >= 0 && static_cast<uint64_t>(put) == total) return true;
  if (put > 0) RollBack(static_cast<uint64_t>(put));
  return false;
}

void PtraceUserSpace::RollBack(uint64_t count) {
  uint64_t at = 0;
  size_t n = 0;
  for (; n < remote_.size() && at < count; ++n) {
    uint64_t size = std::min<uint64_t>(remote_[n].iov_len, count - at);
    local_[n] = {old_.data() + at, size};
    remote_[n].iov_len = size;
    at += size;
  }
  process_vm_writev(child_.pid(), local_.data(), n, remote_.data(), n, 0);
}

std::optional<std::string> PtraceUserSpace::ReadString(uint64_t addr,
                                                       uint64_t max_size) {
  std::string text;
  char chunk[kPageSize];
  uint64_t at = addr;
  while (text.size() < max_size) {
    uint64_t size =
        std::min(kPageSize - at % kPageSize, max_size - text.size());
    if (!Read(at, chunk, size)) return std::nullopt;
    const void* nul = std::memchr(chunk, '\0', size);
    if (nul) {
      text.append(chunk, static_cast<const char*>(nul) - chunk);
      return text;
    }
    text.append(chunk, size);
    at += size;
  }
  return std::nullopt;
}

Result<uint64_t> PtraceUserSpace::Map(uint64_t size) {
  Result<uint64_t> addr = InjectAnonymousMmap(child_, regs_, size);
  if (!addr) {
    status_ = Fail(addr.error());
    return addr;
  }
  if (*addr == 0) return Fail("Linux refused the mapping");
  return addr;
}

}  // namespace yhost
