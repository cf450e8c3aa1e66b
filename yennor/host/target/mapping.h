// One mapping of the image's address space, as a target lists them: for
// the stack window, the vDSO's removal and core files alike.
#pragma once

#include <cstdint>
#include <string>

namespace yhost {

struct ProcessMapping {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t offset = 0;  // into the mapped file
  bool read = false;
  bool write = false;
  bool execute = false;
  bool shared = false;  // with other processes, or with the file behind it
  // The file's path, or "[stack]", "[vdso]" and the like; empty for
  // anonymous memory.
  std::string name;
};

}  // namespace yhost
