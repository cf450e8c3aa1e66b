#include "elf/elf_image.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "elf/elf_tables.h"
#include "elf/image_file.h"
#include "text/hex.h"

namespace yhost {
namespace {

// A table's bytes, read at offsets inside it that the caller checked.
class Table {
 public:
  explicit Table(std::string_view data) : data_(data) {}

  template <typename T>
  T At(uint64_t offset) const {
    T value;
    std::memcpy(&value, data_.data() + offset, sizeof(T));
    return value;
  }

  // The NUL-terminated name at `offset` in this string table; nullopt
  // when it runs past the table.
  std::optional<std::string_view> Name(uint64_t offset) const {
    if (offset >= data_.size()) return std::nullopt;
    std::string_view rest = data_.substr(offset);
    size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return rest.substr(0, end);
  }

 private:
  std::string_view data_;
};

Status CheckHeader(const ElfTables& file, const Elf64_Ehdr& eh) {
  if (eh.e_ident[EI_CLASS] != ELFCLASS64) return Fail("not a 64-bit ELF image");
  if (eh.e_ident[EI_DATA] != ELFDATA2LSB)
    return Fail("not a little-endian ELF image");
  if (eh.e_machine != EM_X86_64)
    return Fail("built for ELF machine " + std::to_string(eh.e_machine) +
                ", not x86-64");
  if (eh.e_type == ET_DYN)
    return Fail(
        "a position-independent (ET_DYN) image, not a static "
        "executable");
  if (eh.e_type != ET_EXEC)
    return Fail("not an executable (ELF type " + std::to_string(eh.e_type) +
                ")");
  if (eh.e_phentsize != sizeof(Elf64_Phdr))
    return Fail("unexpected program header size");
  if (!file.Has(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr)))
    return Fail("truncated program headers");
  if (eh.e_shnum != 0 && eh.e_shentsize != sizeof(Elf64_Shdr))
    return Fail("unexpected section header size");
  if (!file.Has(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr)))
    return Fail("truncated section headers");
  return {};
}

// Where Linux can map a segment of an image: from the lowest address it
// lets any process map (64 KiB, the largest usual mmap_min_addr) to the end
// of the lower, user half of the address space.
constexpr uint64_t kPageSize = 4096;
constexpr uint64_t kLowestAddress = 0x10000;
constexpr uint64_t kCanonicalEnd = uint64_t{1} << 47;
constexpr uint64_t kUserEnd = kCanonicalEnd - kPageSize;
constexpr uint64_t kKernelHalf = 0xffff800000000000;
// Far beyond any image, and well inside what Linux grants a process.
constexpr uint64_t kMaxImageMemory = uint64_t{1} << 30;

// Why Linux would refuse to map `ph` inside execve, after the point where
// the stand-in could still say why; empty when it maps it.
std::string PlacementProblem(const Elf64_Phdr& ph) {
  const uint64_t start = ph.p_vaddr & ~(kPageSize - 1);
  if (start < kLowestAddress)
    return "starts below " + Hex(kLowestAddress) + ", where Linux maps nothing";
  if (ph.p_vaddr >= kKernelHalf) return "lies in the kernel's half of memory";
  if (ph.p_vaddr >= kCanonicalEnd) return "lies at a non-canonical address";
  if (ph.p_vaddr >= kUserEnd || ph.p_memsz > kUserEnd - ph.p_vaddr)
    return "of " + Hex(ph.p_memsz) + " bytes ends past " + Hex(kUserEnd) +
           ", the end of user memory";
  if (ph.p_offset % kPageSize != ph.p_vaddr % kPageSize)
    return "lies at file offset " + Hex(ph.p_offset) +
           ", not at the same place within a page as its address";
  return {};
}

// Segments that share bytes would overwrite each other when mapped.
std::string OverlapProblem(const std::vector<LoadSegment>& segments) {
  std::vector<const LoadSegment*> sorted;
  for (const LoadSegment& s : segments) sorted.push_back(&s);
  std::sort(sorted.begin(), sorted.end(),
            [](const LoadSegment* a, const LoadSegment* b) {
              return a->vaddr < b->vaddr;
            });
  for (size_t i = 1; i < sorted.size(); ++i) {
    const LoadSegment& low = *sorted[i - 1];
    if (sorted[i]->vaddr - low.vaddr < low.mem_size)
      return "loadable segment at " + Hex(sorted[i]->vaddr) +
             " overlaps the one at " + Hex(low.vaddr);
  }
  return {};
}

Status ReadSegments(ElfTables& file, const Elf64_Ehdr& eh,
                    std::vector<LoadSegment>* segments) {
  const Table headers(YHOST_TRY(
      file.Take(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr))));
  uint64_t memory = 0;
  for (uint64_t i = 0; i < eh.e_phnum; ++i) {
    auto ph = headers.At<Elf64_Phdr>(i * sizeof(Elf64_Phdr));
    if (ph.p_type == PT_INTERP || ph.p_type == PT_DYNAMIC)
      return Fail("a dynamically linked image, not a static one");
    if (ph.p_type != PT_LOAD) continue;
    const std::string where = "loadable segment at " + Hex(ph.p_vaddr);
    if (ph.p_filesz > ph.p_memsz)
      return Fail(where + " holds more bytes in the file (" + Hex(ph.p_filesz) +
                  ") than in memory (" + Hex(ph.p_memsz) + ")");
    if (!file.Has(ph.p_offset, ph.p_filesz)) return Fail("truncated " + where);
    std::string problem = PlacementProblem(ph);
    if (!problem.empty()) return Fail(where + " " + problem);
    // Each segment is smaller than kUserEnd, so the sum cannot overflow.
    memory += ph.p_memsz;
    if (memory > kMaxImageMemory)
      return Fail(where + " of " + Hex(ph.p_memsz) +
                  " bytes takes the image past " +
                  std::to_string(kMaxImageMemory >> 30) + " GiB of memory");
    segments->push_back({ph.p_vaddr, ph.p_filesz, ph.p_memsz, ph.p_flags});
  }
  if (segments->empty()) return Fail("no loadable segment");
  std::string overlap = OverlapProblem(*segments);
  if (!overlap.empty()) return Fail(overlap);
  return {};
}

bool EntryIsExecutable(const std::vector<LoadSegment>& segments,
                       uint64_t entry) {
  for (const LoadSegment& s : segments) {
    if ((s.flags & PF_X) && entry >= s.vaddr && entry - s.vaddr < s.mem_size)
      return true;
  }
  return false;
}

// What the file still has room for. Tables may overlap each other, but the
// symbol tables' entries in all may not outnumber those the file could hold
// side by side, nor the string tables' bytes, which bounds the symbols and
// names kept by its size.
struct Room {
  uint64_t entries;
  uint64_t name_bytes;
};

Status ReadSymbolTable(ElfTables& file, const Table& sections,
                       const Elf64_Ehdr& eh, const Elf64_Shdr& symtab,
                       Room* room, std::vector<ElfSymbol>* symbols) {
  if (symtab.sh_link >= eh.e_shnum || symtab.sh_entsize != sizeof(Elf64_Sym))
    return Fail("malformed symbol table");
  auto strtab = sections.At<Elf64_Shdr>(symtab.sh_link * sizeof(Elf64_Shdr));
  if (!file.Has(symtab.sh_offset, symtab.sh_size) ||
      !file.Has(strtab.sh_offset, strtab.sh_size))
    return Fail("truncated symbol table");
  const uint64_t entries = symtab.sh_size / sizeof(Elf64_Sym);
  if (entries > room->entries)
    return Fail("symbol tables with more entries than the file holds");
  room->entries -= entries;
  if (!file.Taken(strtab.sh_offset, strtab.sh_size)) {
    if (strtab.sh_size > room->name_bytes)
      return Fail("string tables with more bytes than the file holds");
    room->name_bytes -= strtab.sh_size;
  }
  const Table table(YHOST_TRY(file.Take(symtab.sh_offset, symtab.sh_size)));
  const Table names(YHOST_TRY(file.Take(strtab.sh_offset, strtab.sh_size)));
  for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= symtab.sh_size;
       off += sizeof(Elf64_Sym)) {
    auto sym = table.At<Elf64_Sym>(off);
    int type = ELF64_ST_TYPE(sym.st_info);
    if (sym.st_shndx == SHN_UNDEF || type == STT_SECTION || type == STT_FILE)
      continue;
    auto name = names.Name(sym.st_name);
    if (!name) return Fail("symbol name outside the string table");
    if (name->empty()) continue;
    symbols->push_back({*name, sym.st_value, sym.st_size, type == STT_FUNC,
                        ELF64_ST_BIND(sym.st_info) == STB_LOCAL});
  }
  return {};
}

// Section headers naming a symbol table already read add nothing.
Status ReadSections(ElfTables& file, const Elf64_Ehdr& eh,
                    std::vector<ElfSymbol>* symbols) {
  const Table sections(YHOST_TRY(
      file.Take(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr))));
  Room room{file.size() / sizeof(Elf64_Sym), file.size()};
  std::set<std::pair<uint64_t, uint64_t>> tables_read;  // offset, size
  for (uint64_t i = 0; i < eh.e_shnum; ++i) {
    auto sh = sections.At<Elf64_Shdr>(i * sizeof(Elf64_Shdr));
    if (sh.sh_type == SHT_DYNAMIC)
      return Fail("a dynamically linked image, not a static one");
    if (sh.sh_type != SHT_SYMTAB ||
        !tables_read.insert({sh.sh_offset, sh.sh_size}).second)
      continue;
    Status table = ReadSymbolTable(file, sections, eh, sh, &room, symbols);
    if (!table) return table;
  }
  return {};
}

// "SysCall1(unsigned long, void const*)" for "_Z8SysCall1mPKv"; names that
// are not mangled come back as they are.
std::string Demangled(std::string_view name) {
  const std::string mangled(name);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
      std::free);
  return status == 0 && plain ? std::string(plain.get()) : mangled;
}

}  // namespace

Result<ElfImage> ElfImage::Read(const std::string& path) {
  return Read(YHOST_TRY(ImageFile::Open(path)));
}

Result<ElfImage> ElfImage::Read(const ImageFile& file) {
  return FromTables(TablesOnDisk(file.fd(), file.size()));
}

Result<ElfImage> ElfImage::Parse(std::string file) {
  return FromTables(TablesInMemory(std::move(file)));
}

Result<ElfImage> ElfImage::FromTables(std::shared_ptr<ElfTables> file) {
  ElfImage image;
  image.file_ = file;
  if (!file->Has(0, SELFMAG)) return Fail("not an ELF file");
  const uint64_t head = std::min<uint64_t>(file->size(), sizeof(Elf64_Ehdr));
  const std::string_view header = YHOST_TRY(file->Take(0, head));
  if (std::memcmp(header.data(), ELFMAG, SELFMAG) != 0)
    return Fail("not an ELF file");
  if (header.size() < sizeof(Elf64_Ehdr)) return Fail("truncated ELF header");
  auto eh = Table(header).At<Elf64_Ehdr>(0);
  image.entry_ = eh.e_entry;
  // In this order: each step reads only what the one before checked.
  YHOST_TRY(CheckHeader(*file, eh));
  YHOST_TRY(ReadSegments(*file, eh, &image.segments_));
  YHOST_TRY(ReadSections(*file, eh, &image.symbols_));
  if (!EntryIsExecutable(image.segments_, image.entry_)) {
    return Fail("entry " + Hex(image.entry_) +
                " is outside the executable segments");
  }
  return image;
}

const ElfSymbol* ElfImage::FindSymbol(std::string_view name) const {
  // A global wins over a file-local static of the same name.
  const ElfSymbol* local = nullptr;
  for (const ElfSymbol& s : symbols_) {
    if (s.name != name) continue;
    if (!s.is_local) return &s;
    if (!local) local = &s;
  }
  return local;
}

const ElfSymbol* ElfImage::SymbolAt(uint64_t addr, bool functions_only) const {
  const ElfSymbol* best = nullptr;
  for (const ElfSymbol& s : symbols_) {
    if (functions_only && !s.is_function) continue;
    if (addr < s.value || addr - s.value >= s.size) continue;
    if (!best || s.value > best->value) best = &s;
  }
  return best;
}

std::string ElfImage::Symbolize(uint64_t addr) const {
  const ElfSymbol* best = SymbolAt(addr);
  if (!best) return "";
  return Demangled(best->name) + "+" + Hex(addr - best->value);
}

}  // namespace yhost
