#include "ptrace/process_maps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace yhost {
namespace {

// Takes the hex number `text` starts with; false when it starts with none.
bool TakeHex(std::string_view* text, uint64_t* out) {
  const char* first = text->data();
  auto [stop, error] = std::from_chars(first, first + text->size(), *out, 16);
  if (error != std::errc()) return false;
  text->remove_prefix(stop - first);
  return true;
}

// Takes the next field: what runs up to a blank, after the blanks before it.
std::string_view TakeField(std::string_view* text) {
  text->remove_prefix(std::min(text->find_first_not_of(' '), text->size()));
  const size_t size = std::min(text->find(' '), text->size());
  const std::string_view field = text->substr(0, size);
  text->remove_prefix(size);
  return field;
}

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

// "start-end perms offset device inode name": one word each, but the name,
// which is all that follows the blanks after the inode. By hand: scanf's
// machinery cost every run about 10 µs.
std::optional<ProcessMapping> ParseMapsLine(std::string_view line) {
  uint64_t start, end, offset;
  if (!TakeHex(&line, &start) || !line.starts_with('-')) return std::nullopt;
  line.remove_prefix(1);
  if (!TakeHex(&line, &end) || !line.starts_with(' ')) return std::nullopt;
  const std::string_view perms = TakeField(&line).substr(0, 4);
  std::string_view offset_field = TakeField(&line);
  if (perms.empty() || !TakeHex(&offset_field, &offset)) return std::nullopt;
  ProcessMapping m;
  m.start = start;
  m.end = end;
  m.offset = offset;
  m.read = perms[0] == 'r';
  m.write = perms.size() > 1 && perms[1] == 'w';
  m.execute = perms.size() > 2 && perms[2] == 'x';
  m.shared = perms.size() > 3 && perms[3] == 's';
  TakeField(&line);  // the device
  TakeField(&line);  // the inode
  const size_t name_at = line.find_first_not_of(' ');
  if (name_at != std::string_view::npos) m.name = line.substr(name_at);
  return m;
}

Result<std::vector<ProcessMapping>> ReadProcessMaps(pid_t pid) {
  std::optional<std::string> text =
      ReadAll("/proc/" + std::to_string(pid) + "/maps");
  if (!text) return Fail("cannot read the image's mappings");
  const std::string_view all = *text;
  std::vector<ProcessMapping> maps;
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = std::min(all.find('\n', at), all.size());
    if (std::optional<ProcessMapping> m =
            ParseMapsLine(all.substr(at, end - at)))
      maps.push_back(std::move(*m));
    at = end + 1;
  }
  return maps;
}

}  // namespace yhost
