// Holds the image to what the kernel's contract promises about registers:
// at entry only rdi (the init port) and rsp mean anything, and across a
// call only rax (the result), rsp and rbp survive. Every other
// general-purpose register, and after a call the status flags, gets a fresh
// pattern, so an image that relies on more fails here too.
#pragma once

#include <sys/user.h>

#include <cstdint>

namespace yhost {

class RegisterScrambler {
 public:
  // Every general-purpose register but rdi and rsp, each a distinct
  // non-zero pattern.
  void AtEntry(user_regs_struct& regs);
  // Every general-purpose register but rax, rsp and rbp, and the status
  // flags; the direction flag is left clear, as the C ABI expects.
  void AfterCall(user_regs_struct& regs);

 private:
  // Non-zero, and never the same twice in a run.
  uint64_t Next();

  // The same start on every run: traces and instruction counts repeat.
  uint64_t state_ = 0x5952454e4e4f5259;
};

}  // namespace yhost
