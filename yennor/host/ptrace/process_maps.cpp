#include "ptrace/process_maps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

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

namespace {

// The whole list in as few reads as Linux allows; a stream's first use
// sets up its locale, which cost each run a tenth of a millisecond.
std::optional<std::string> ReadAll(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[8192];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  close(fd);
  if (got < 0) return std::nullopt;
  return text;
}

}  // namespace

Result<std::vector<ProcessMapping>> ReadProcessMaps(pid_t pid) {
  std::optional<std::string> text =
      ReadAll("/proc/" + std::to_string(pid) + "/maps");
  if (!text) return Fail("cannot read the image's mappings");
  std::vector<ProcessMapping> maps;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    if (std::optional<ProcessMapping> m =
            ParseMapsLine(text->substr(at, end - at)))
      maps.push_back(std::move(*m));
    at = end + 1;
  }
  return maps;
}

}  // namespace yhost
