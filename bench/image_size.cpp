#include "image_size.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "elf/elf_image.h"

namespace ybench {
namespace {

struct Range {
  uint64_t start, end;
};

// The tree's parts, by a directory their sources are in.
constexpr std::pair<const char*, const char*> kParts[] = {
    {"/lib/varnel/", "varnel (base library)"},
    {"/lib/tobrin/", "tobrin (runtime library)"},
    {"/lib/libc/", "libc subset"},
    {"/yennor/", "kernel call layer"},
    {"/crt0/", "crt0"},
    {"/sys/corvane/", "corvane"},
};
constexpr const char* kUnattributed =
    "no symbol (literals, tables, padding, notes)";

struct Symbolized {
  std::string name;  // demangled
  std::string file;  // the source, empty when the debug information has none
};

// By the source's directory; data the line table does not cover (vtables,
// function-local constants) by the base library's namespace.
std::string PartOf(const Symbolized& where) {
  for (const auto& [dir, part] : kParts)
    if (where.file.find(dir) != std::string::npos) return part;
  if (where.name.find("vrnl::") != std::string::npos) return kParts[0].second;
  return "elsewhere: " + where.name;
}

// Reads the section headers; false when the file is not a 64-bit ELF.
bool ReadSections(const std::string& bytes, ImageSize* size,
                  std::vector<Range>* with_bytes) {
  if (bytes.size() < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shoff + uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) >
          bytes.size())
    return false;
  for (int i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    std::memcpy(&section, bytes.data() + header.e_shoff + i * sizeof(section),
                sizeof(section));
    if (!(section.sh_flags & SHF_ALLOC)) continue;
    if (section.sh_type == SHT_NOBITS) {
      size->zeroed += section.sh_size;
      continue;
    }
    if (section.sh_flags & SHF_EXECINSTR) {
      size->text += section.sh_size;
    } else if (section.sh_flags & SHF_WRITE) {
      size->data += section.sh_size;
    } else {
      size->read_only += section.sh_size;
    }
    with_bytes->push_back({section.sh_addr, section.sh_addr + section.sh_size});
  }
  return true;
}

// The function or object at each address and its source file (outermost
// frame), as llvm-symbolizer finds them in the debug information.
std::vector<Symbolized> Symbolize(const std::string& path,
                                  const std::vector<uint64_t>& addrs) {
  std::string command = "llvm-symbolizer --no-inlines --obj='" + path + "'";
  for (uint64_t addr : addrs) {
    char hex[24];
    std::snprintf(hex, sizeof(hex), " 0x%llx",
                  static_cast<unsigned long long>(addr));
    command += hex;
  }
  command += " 2>/dev/null";
  std::vector<Symbolized> found;
  FILE* out = popen(command.c_str(), "r");
  if (!out) return found;
  char line[4096];
  int in_record = 0;  // 0: expect a name, 1: expect file:line, 2: blank
  while (std::fgets(line, sizeof(line), out)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (in_record == 0 && !text.empty()) found.push_back({text, ""});
    if (in_record == 1) {
      // file:line:column, "??:0:0" when unknown.
      std::string file = text.substr(0, text.find(':'));
      found.back().file = file == "??" ? "" : file;
    }
    in_record = text.empty() ? 0 : in_record + 1;
  }
  pclose(out);
  return found;
}

}  // namespace

ImageSize MeasureImage(const std::string& path) {
  ImageSize size;
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), {});
  size.file_size = bytes.size();
  std::vector<Range> with_bytes;
  if (!file || !ReadSections(bytes, &size, &with_bytes)) {
    size.error = "cannot read the sections of " + path;
    return size;
  }
  yhost::Result<yhost::ElfImage> elf = yhost::ElfImage::Parse(bytes);
  if (!elf) {
    size.error = elf.Within(path).message;
    return size;
  }
  // One size per address: C1/C2 constructors and other aliases share one.
  std::map<uint64_t, uint64_t> sized;
  for (const yhost::ElfSymbol& symbol : elf->symbols()) {
    bool loaded =
        std::any_of(with_bytes.begin(), with_bytes.end(), [&](const Range& r) {
          return symbol.value >= r.start && symbol.value + symbol.size <= r.end;
        });
    if (symbol.size == 0 || !loaded) continue;
    uint64_t& entry = sized[symbol.value];
    entry = std::max(entry, symbol.size);
  }
  std::vector<uint64_t> addrs;
  for (const auto& [addr, bytes_at] : sized) addrs.push_back(addr);
  std::vector<Symbolized> where = Symbolize(path, addrs);
  std::map<std::string, uint64_t> parts;
  uint64_t attributed = 0;
  for (size_t i = 0; i < addrs.size(); ++i) {
    std::string part = i < where.size() ? PartOf(where[i]) : kUnattributed;
    parts[part] += sized[addrs[i]];
    if (part != kUnattributed) attributed += sized[addrs[i]];
  }
  parts[kUnattributed] =
      size.loadable() - std::min(attributed, size.loadable());
  for (const auto& entry : parts)
    if (entry.first != kUnattributed) size.shares.push_back(entry);
  std::sort(size.shares.begin(), size.shares.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  size.shares.emplace_back(kUnattributed, parts[kUnattributed]);
  return size;
}

}  // namespace ybench
