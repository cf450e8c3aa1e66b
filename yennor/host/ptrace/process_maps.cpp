#include "ptrace/process_maps.h"

#include <cstdio>
#include <fstream>

namespace yhost {

std::optional<ProcessMapping> ParseMapsLine(const std::string& line) {
  unsigned long long start, end, offset;
  char perms[5] = {};
  int name_at = 0;
  if (std::sscanf(line.c_str(), "%llx-%llx %4s %llx %*s %*s %n", &start, &end,
                  perms, &offset, &name_at) < 4)
    return std::nullopt;
  ProcessMapping m;
  m.start = start;
  m.end = end;
  m.offset = offset;
  m.read = perms[0] == 'r';
  m.write = perms[1] == 'w';
  m.execute = perms[2] == 'x';
  m.shared = perms[3] == 's';
  if (name_at > 0 && static_cast<size_t>(name_at) < line.size())
    m.name = line.substr(name_at);
  return m;
}

Result<std::vector<ProcessMapping>> ReadProcessMaps(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/maps");
  if (!file) return Fail("cannot read the image's mappings");
  std::vector<ProcessMapping> maps;
  std::string line;
  while (std::getline(file, line)) {
    if (std::optional<ProcessMapping> m = ParseMapsLine(line))
      maps.push_back(std::move(*m));
  }
  return maps;
}

}  // namespace yhost
