// Facts about the image's code read from its disassembly: how many
// `syscall` instructions it holds, and how long the gate is.
#pragma once

#include <cstdint>
#include <string>

namespace ybench {

struct Disassembly {
  uint64_t syscalls = 0;  // `syscall` instructions in the whole image
  // SysCall1's instructions up to and including its first `ret`: the gate
  // is straight-line code, so this is what one call runs of it.
  uint64_t gate = 0;
  std::string error;  // set when the image could not be disassembled
};

// Disassembles the image at `path` with llvm-objdump.
Disassembly Disassemble(const std::string& path);

}  // namespace ybench
