// The top of the image's stack, mapped shared with the stand-in: the records
// of the image's calls and the results they point at live there, so reading
// and writing them costs no system call. Anything outside the window goes
// through process_vm_readv/writev as before.
#pragma once

#include <sys/user.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "ptrace/process_maps.h"
#include "ptrace/start_calls.h"

namespace yhost {

class StackWindow {
 public:
  // Bytes shared at most: far more than the image's own stack use.
  static constexpr uint64_t kSize = 64 * 1024;

  // Creates the file the window lives in; on failure there is no window
  // and `fd()` is -1.
  StackWindow();
  ~StackWindow();

  StackWindow(const StackWindow&) = delete;
  StackWindow& operator=(const StackWindow&) = delete;

  // The file, for the child to inherit across execve.
  int fd() const { return fd_; }

  // Readies the window in the child, stopped before its first
  // instruction with `regs` and the mappings `maps`: the top of its stack
  // is copied into the file, and `calls` is given the mapping of the file
  // over it with the stack's own protection (executable too, if the stack
  // is), then the closing of the child's descriptor of the file. Linux
  // refusing the mapping ends the run; without a file or a stack to copy
  // there is no window.
  void Attach(StartCalls& calls, const user_regs_struct& regs,
              const std::vector<ProcessMapping>& maps);

  // Keeps the window's bytes as they stand, and puts them back: a
  // template's copies share its window, one copy at a time, and each must
  // find it as the template left it.
  void Keep();
  void PutBack();

  // The stand-in's view of the image's bytes [addr, addr + size), or null
  // when they are not all in the window.
  uint8_t* Find(uint64_t addr, uint64_t size) const {
    if (addr < start_ || size > end_ - start_ ||
        addr - start_ > end_ - start_ - size)
      return nullptr;
    return local_ + (addr - start_);
  }

 private:
  int fd_ = -1;
  uint8_t* local_ = nullptr;  // the file, mapped kSize bytes in the stand-in
  // The image's addresses the window covers; empty until attached.
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  std::vector<uint8_t> kept_;
};

}  // namespace yhost
