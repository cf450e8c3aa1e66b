// A live process's mappings as /proc/PID/maps lists them: for the stack
// window, the vDSO's removal and core files alike.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One line of the list, without its newline; nullopt when it is not one.
std::optional<ProcessMapping> ParseMapsLine(const std::string& line);

// The mappings of `pid` in address order; nullopt when the list cannot be
// read. Lines that do not parse are left out.
std::optional<std::vector<ProcessMapping>> ReadProcessMaps(pid_t pid);

}  // namespace yhost
