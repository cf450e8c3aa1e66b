// The image's memory for the kernel model: the stack window when the bytes
// lie in it, process_vm_readv/writev otherwise (which honour page
// protections, unlike PTRACE_POKEDATA) and, for Map, a Linux mmap injected
// into the stopped child.
#pragma once

#include <sys/uio.h>
#include <sys/user.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "kernel/user_space.h"
#include "ptrace/stack_window.h"
#include "ptrace/traced_child.h"

namespace yhost {

class PtraceUserSpace : public UserSpace {
 public:
  // `regs` are the child's registers at the current call stop; Map uses
  // them to find the `syscall` instruction and leaves them as they were.
  PtraceUserSpace(TracedChild& child, const user_regs_struct& regs,
                  const StackWindow& window)
      : child_(child), regs_(regs), window_(window) {}

  bool Read(uint64_t addr, void* out, uint64_t size) override;
  bool WriteAll(std::span<const UserWrite> writes) override;
  std::optional<std::string> ReadString(uint64_t addr,
                                        uint64_t max_size) override;
  Result<uint64_t> Map(uint64_t size) override;

  // A failure once a Map failed in a way that ends the run (the child
  // stopped unexpectedly or could not be driven).
  const Status& status() const { return status_; }

 private:
  // Writes back the first `count` bytes of `old_` over the runs of
  // `remote_` after a partial write.
  void RollBack(uint64_t count);

  bool WriteRemote(std::span<const UserWrite> writes, uint64_t total);

  TracedChild& child_;
  const user_regs_struct& regs_;
  const StackWindow& window_;
  Status status_;
  // Reused across calls so a call costs no allocation.
  std::vector<uint8_t> old_;
  std::vector<iovec> local_;
  std::vector<iovec> remote_;
};

}  // namespace yhost
