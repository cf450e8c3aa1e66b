#include "coverage/code_point_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

namespace yhost {
namespace {

constexpr std::string_view kMagic = "yennor code points 2\n";

uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3;
  return hash;
}

std::string Hex(uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof(text), "%llx",
                static_cast<unsigned long long>(value));
  return text;
}

// A file as it stands: a rewrite changes its ctime, which nothing can set
// back, so an entry cannot outlive the file it was made from.
std::string Identity(const struct stat& st) {
  auto ns = [](const timespec& t) {
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
  };
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
         std::to_string(st.st_size) + " " + ns(st.st_mtim) + " " +
         ns(st.st_ctim);
}

// The entry's path and the header it must start with; nullopt where there
// is no place for a cache or nothing to name the entry by.
struct Entry {
  std::string path;
  std::string header;
};

std::optional<std::string> CacheDir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/yennor";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::string(home) + "/.cache/yennor";
  return std::nullopt;
}

std::optional<Entry> EntryFor(const ImageFile& image) {
  std::optional<std::string> dir = CacheDir();
  struct stat image_st, program_st;
  std::error_code error;
  const std::filesystem::path program_path =
      std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (!dir || fstat(image.fd(), &image_st) != 0 ||
      stat("/proc/self/exe", &program_st) != 0 || error)
    return std::nullopt;
  const std::string image_name = NormalPath(image.path());
  const std::string key = image_name + '\0' + program_path.string();
  return Entry{*dir + "/" + Hex(Fnv1a(key)) + ".points",
               std::string(kMagic) + "image " + Identity(image_st) +
                   "\nprogram " + Identity(program_st) + "\ncwd " +
                   cwd.string() + "\n"};
}

std::string Format(const CodePoints& points) {
  std::string out = "files " + std::to_string(points.files.size()) + "\n";
  for (const std::string& file : points.files) out += file + "\n";
  out += "lines " + std::to_string(points.lines.size()) + "\n";
  for (const CodeLine& l : points.lines)
    out += std::to_string(l.file) + " " + std::to_string(l.line) + "\n";
  out += "functions " + std::to_string(points.functions.size()) + "\n";
  for (const CodeFunction& f : points.functions)
    out += std::to_string(f.file) + " " + std::to_string(f.line) + " " +
           f.name + "\n";
  out += "points " + std::to_string(points.points.size()) + "\n";
  for (const CodePoint& p : points.points) {
    out += Hex(p.addr) + " " + std::to_string(p.function) + " " +
           std::to_string(p.lines.size());
    for (int32_t line : p.lines) out += " " + std::to_string(line);
    out += "\n";
  }
  out += "blocks " + std::to_string(points.blocks.size()) + "\n";
  for (const CodeBlock& b : points.blocks)
    out += Hex(b.start) + " " + Hex(b.end) + "\n";
  return out;
}

// Reads what Format wrote; any departure from it, an index out of range
// included, is a miss.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<CodePoints> Points() {
    CodePoints p;
    size_t n = 0;
    if (!Count("files", &n)) return std::nullopt;
    for (size_t i = 0; i < n; ++i) {
      std::string_view file = Line();
      if (file.empty()) return std::nullopt;
      p.files.emplace_back(file);
    }
    if (!Count("lines", &n)) return std::nullopt;
    p.lines.resize(n);
    for (CodeLine& l : p.lines)
      if (!Number(&l.file, ' ') || !Number(&l.line, '\n') ||
          l.file >= p.files.size())
        return std::nullopt;
    if (!Count("functions", &n)) return std::nullopt;
    p.functions.resize(n);
    for (CodeFunction& f : p.functions) {
      if (!Number(&f.file, ' ') || !Number(&f.line, ' ') ||
          f.file >= p.files.size())
        return std::nullopt;
      f.name = Line();
      if (f.name.empty()) return std::nullopt;
    }
    if (!Count("points", &n)) return std::nullopt;
    p.points.resize(n);
    for (size_t i = 0; i < n; ++i)
      if (!Point(p, &p.points[i]) ||
          (i > 0 && p.points[i - 1].addr >= p.points[i].addr))
        return std::nullopt;
    if (!Count("blocks", &n)) return std::nullopt;
    p.blocks.resize(n);
    uint64_t last_end = 0;
    for (CodeBlock& b : p.blocks) {
      if (!Number(&b.start, ' ', 16) || !Number(&b.end, '\n', 16) ||
          b.start < last_end || b.end <= b.start)
        return std::nullopt;
      last_end = b.end;
    }
    if (!text_.empty()) return std::nullopt;
    return p;
  }

 private:
  bool Point(const CodePoints& p, CodePoint* point) {
    if (!Number(&point->addr, ' ', 16) || !Number(&point->function, ' ') ||
        point->function < -1 ||
        point->function >= static_cast<int64_t>(p.functions.size()))
      return false;
    // The count ends the line when no lines follow it.
    const bool none = text_.find_first_of(" \n") == text_.find('\n');
    size_t count = 0;
    if (!Number(&count, none ? '\n' : ' ') || none != (count == 0))
      return false;
    point->lines.resize(count);
    for (size_t k = 0; k < count; ++k) {
      int32_t& line = point->lines[k];
      if (!Number(&line, k + 1 < count ? ' ' : '\n') || line < 0 ||
          static_cast<size_t>(line) >= p.lines.size())
        return false;
    }
    return count > 0 || point->function >= 0;
  }

  bool Count(std::string_view key, size_t* n) {
    if (!text_.starts_with(key) || text_.substr(key.size(), 1) != " ")
      return false;
    text_.remove_prefix(key.size() + 1);
    return Number(n, '\n');
  }

  template <typename T>
  bool Number(T* out, char end, int base = 10) {
    auto [ptr, error] =
        std::from_chars(text_.data(), text_.data() + text_.size(), *out, base);
    if (error != std::errc() || ptr == text_.data() ||
        ptr == text_.data() + text_.size() || *ptr != end)
      return false;
    text_.remove_prefix(ptr - text_.data() + 1);
    return true;
  }

  std::string_view Line() {
    const size_t end = text_.find('\n');
    if (end == std::string_view::npos) return {};
    std::string_view line = text_.substr(0, end);
    text_.remove_prefix(end + 1);
    return line;
  }

  std::string_view text_;
};

// Read with plain calls: a stream's first use costs more than the read.
std::optional<std::string> ReadAll(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[16384];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  close(fd);
  if (got < 0) return std::nullopt;
  return text;
}

std::optional<CodePoints> ReadEntry(const Entry& entry) {
  const std::optional<std::string> read = ReadAll(entry.path);
  if (!read) return std::nullopt;
  const std::string& text = *read;
  // The last line sums all before it.
  const size_t sum_at = text.rfind("sum ");
  if (sum_at == std::string::npos ||
      text.compare(sum_at, std::string::npos,
                   "sum " +
                       Hex(Fnv1a(std::string_view(text).substr(0, sum_at))) +
                       "\n") != 0 ||
      !text.starts_with(entry.header))
    return std::nullopt;
  return Reader(std::string_view(text).substr(entry.header.size(),
                                              sum_at - entry.header.size()))
      .Points();
}

// Names with a newline in them cannot be written one a line: left uncached.
bool Writable(const CodePoints& points) {
  for (const std::string& file : points.files)
    if (file.find('\n') != std::string::npos) return false;
  for (const CodeFunction& f : points.functions)
    if (f.name.find('\n') != std::string::npos) return false;
  return true;
}

// Written beside the entry and renamed over it: a reader finds the old
// entry or the new one whole, never one half written.
void WriteEntry(const Entry& entry, const CodePoints& points) {
  if (!Writable(points)) return;
  std::error_code error;
  std::filesystem::create_directories(
      std::filesystem::path(entry.path).parent_path(), error);
  if (error) return;
  std::string text = entry.header + Format(points);
  text += "sum " + Hex(Fnv1a(text)) + "\n";
  std::string temp = entry.path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return;
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written || rename(temp.c_str(), entry.path.c_str()) != 0)
    unlink(temp.c_str());
}

}  // namespace

CodePoints KeptBy(const CodePoints& all, const PathFilter& filter) {
  CodePoints kept;
  std::vector<int32_t> file_to(all.files.size(), -1);
  for (size_t i = 0; i < all.files.size(); ++i) {
    if (!filter.Keeps(all.files[i])) continue;
    file_to[i] = static_cast<int32_t>(kept.files.size());
    kept.files.push_back(all.files[i]);
  }
  std::vector<int32_t> line_to(all.lines.size(), -1);
  for (size_t i = 0; i < all.lines.size(); ++i) {
    const int32_t file = file_to[all.lines[i].file];
    if (file < 0) continue;
    line_to[i] = static_cast<int32_t>(kept.lines.size());
    kept.lines.push_back({static_cast<uint32_t>(file), all.lines[i].line});
  }
  std::vector<int32_t> function_to(all.functions.size(), -1);
  for (size_t i = 0; i < all.functions.size(); ++i) {
    const int32_t file = file_to[all.functions[i].file];
    if (file < 0) continue;
    function_to[i] = static_cast<int32_t>(kept.functions.size());
    kept.functions.push_back(all.functions[i]);
    kept.functions.back().file = static_cast<uint32_t>(file);
  }
  for (const CodePoint& p : all.points) {
    CodePoint point{p.addr, {}, p.function < 0 ? -1 : function_to[p.function]};
    for (int32_t line : p.lines)
      if (line_to[line] >= 0) point.lines.push_back(line_to[line]);
    if (!point.lines.empty() || point.function >= 0)
      kept.points.push_back(std::move(point));
  }
  // The blocks stand as they are: a run watches as a block only one that
  // still holds enough points.
  kept.blocks = all.blocks;
  return kept;
}

// The image's ELF is read only on a miss: on a hit the entry says all the
// run needs of it. Every point read watches a line or a function, so a
// filter that keeps every file keeps them as they are, uncopied.
Result<CodePoints> CachedCodePoints(const ImageFile& image,
                                    const PathFilter& filter) {
  const std::optional<Entry> entry = EntryFor(image);
  std::optional<CodePoints> all = entry ? ReadEntry(*entry) : std::nullopt;
  if (!all) {
    const ElfImage elf = YHOST_TRY(ElfImage::Read(image));
    all = YHOST_TRY(ReadCodePoints(image, elf, PathFilter()));
    if (entry) WriteEntry(*entry, *all);
  }
  if (filter.KeepsAll()) return std::move(*all);
  return KeptBy(*all, filter);
}

}  // namespace yhost
