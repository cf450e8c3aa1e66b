#include "elf/elf_image.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace yhost {
namespace {

// Bounds-checked views of the file's bytes: every table the headers point
// at is checked against the file size before it is looked at.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}

  bool Has(uint64_t offset, uint64_t size) const {
    return offset <= data_.size() && size <= data_.size() - offset;
  }

  template <typename T>
  T At(uint64_t offset) const {
    T value;
    std::memcpy(&value, data_.data() + offset, sizeof(T));
    return value;
  }

  // The NUL-terminated name at `offset` in a string table of `size` bytes
  // starting at `table`; nullopt when it runs past the table.
  std::optional<std::string> Name(uint64_t table, uint64_t size,
                                  uint64_t offset) const {
    if (offset >= size) return std::nullopt;
    std::string_view rest = data_.substr(table + offset, size - offset);
    size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, end));
  }

 private:
  std::string_view data_;
};

std::string Hex(uint64_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

bool Fail(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

bool CheckHeader(const Bytes& bytes, const Elf64_Ehdr& eh, std::string* error) {
  if (eh.e_ident[EI_CLASS] != ELFCLASS64)
    return Fail(error, "not a 64-bit ELF image");
  if (eh.e_ident[EI_DATA] != ELFDATA2LSB)
    return Fail(error, "not a little-endian ELF image");
  if (eh.e_machine != EM_X86_64)
    return Fail(error, "built for ELF machine " + std::to_string(eh.e_machine) +
                           ", not x86-64");
  if (eh.e_type == ET_DYN)
    return Fail(error,
                "a position-independent (ET_DYN) image, not a static "
                "executable");
  if (eh.e_type != ET_EXEC)
    return Fail(error, "not an executable (ELF type " +
                           std::to_string(eh.e_type) + ")");
  if (eh.e_phentsize != sizeof(Elf64_Phdr))
    return Fail(error, "unexpected program header size");
  if (!bytes.Has(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr)))
    return Fail(error, "truncated program headers");
  if (eh.e_shnum != 0 && eh.e_shentsize != sizeof(Elf64_Shdr))
    return Fail(error, "unexpected section header size");
  if (!bytes.Has(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr)))
    return Fail(error, "truncated section headers");
  return true;
}

bool ReadSegments(const Bytes& bytes, const Elf64_Ehdr& eh,
                  std::vector<LoadSegment>* segments, std::string* error) {
  for (uint64_t i = 0; i < eh.e_phnum; ++i) {
    auto ph = bytes.At<Elf64_Phdr>(eh.e_phoff + i * sizeof(Elf64_Phdr));
    if (ph.p_type == PT_INTERP || ph.p_type == PT_DYNAMIC)
      return Fail(error, "a dynamically linked image, not a static one");
    if (ph.p_type != PT_LOAD) continue;
    if (ph.p_filesz > ph.p_memsz || !bytes.Has(ph.p_offset, ph.p_filesz))
      return Fail(error, "truncated loadable segment at " + Hex(ph.p_vaddr));
    segments->push_back({ph.p_vaddr, ph.p_filesz, ph.p_memsz, ph.p_flags});
  }
  if (segments->empty()) return Fail(error, "no loadable segment");
  return true;
}

bool EntryIsExecutable(const std::vector<LoadSegment>& segments,
                       uint64_t entry) {
  for (const LoadSegment& s : segments) {
    if ((s.flags & PF_X) && entry >= s.vaddr && entry - s.vaddr < s.mem_size)
      return true;
  }
  return false;
}

bool ReadSymbolTable(const Bytes& bytes, const Elf64_Ehdr& eh,
                     const Elf64_Shdr& symtab, std::vector<ElfSymbol>* symbols,
                     std::string* error) {
  if (symtab.sh_link >= eh.e_shnum || symtab.sh_entsize != sizeof(Elf64_Sym))
    return Fail(error, "malformed symbol table");
  auto strtab =
      bytes.At<Elf64_Shdr>(eh.e_shoff + symtab.sh_link * sizeof(Elf64_Shdr));
  if (!bytes.Has(symtab.sh_offset, symtab.sh_size) ||
      !bytes.Has(strtab.sh_offset, strtab.sh_size))
    return Fail(error, "truncated symbol table");
  for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= symtab.sh_size;
       off += sizeof(Elf64_Sym)) {
    auto sym = bytes.At<Elf64_Sym>(symtab.sh_offset + off);
    int type = ELF64_ST_TYPE(sym.st_info);
    if (sym.st_shndx == SHN_UNDEF || type == STT_SECTION || type == STT_FILE)
      continue;
    auto name = bytes.Name(strtab.sh_offset, strtab.sh_size, sym.st_name);
    if (!name) return Fail(error, "symbol name outside the string table");
    if (name->empty()) continue;
    symbols->push_back({std::move(*name), sym.st_value, sym.st_size,
                        type == STT_FUNC,
                        ELF64_ST_BIND(sym.st_info) == STB_LOCAL});
  }
  return true;
}

bool ReadSections(const Bytes& bytes, const Elf64_Ehdr& eh,
                  std::vector<ElfSymbol>* symbols, std::string* error) {
  for (uint64_t i = 0; i < eh.e_shnum; ++i) {
    auto sh = bytes.At<Elf64_Shdr>(eh.e_shoff + i * sizeof(Elf64_Shdr));
    if (sh.sh_type == SHT_DYNAMIC)
      return Fail(error, "a dynamically linked image, not a static one");
    if (sh.sh_type == SHT_SYMTAB &&
        !ReadSymbolTable(bytes, eh, sh, symbols, error))
      return false;
  }
  return true;
}

// Far beyond any image; a larger (perhaps sparse) file is not read into
// memory at all.
constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;

bool ReadFile(const std::string& path, std::string* data, std::string* error) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
  // below like anything else that is not a regular file.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return Fail(error, std::string("cannot open: ") + strerror(errno));
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) {
    close(fd);
    return Fail(error, "not a regular file");
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    close(fd);
    return Fail(error, "larger than " + std::to_string(kMaxFileBytes >> 20) +
                           " MiB, too large for an image");
  }
  data->resize(st.st_size);
  size_t done = 0;
  while (done < data->size()) {
    ssize_t got = read(fd, data->data() + done, data->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  close(fd);
  data->resize(done);
  return true;
}

// "SysCall1(unsigned long, void const*)" for "_Z8SysCall1mPKv"; names that
// are not mangled come back as they are.
std::string Demangled(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && plain ? std::string(plain.get()) : name;
}

}  // namespace

std::optional<ElfImage> ElfImage::Read(const std::string& path,
                                       std::string* error) {
  std::string data;
  if (!ReadFile(path, &data, error)) return std::nullopt;
  return Parse(data, error);
}

std::optional<ElfImage> ElfImage::Parse(std::string_view data,
                                        std::string* error) {
  Bytes bytes(data);
  if (!bytes.Has(0, SELFMAG) ||
      std::memcmp(data.data(), ELFMAG, SELFMAG) != 0) {
    *error = "not an ELF file";
    return std::nullopt;
  }
  if (!bytes.Has(0, sizeof(Elf64_Ehdr))) {
    *error = "truncated ELF header";
    return std::nullopt;
  }
  auto eh = bytes.At<Elf64_Ehdr>(0);
  ElfImage image;
  image.entry_ = eh.e_entry;
  if (!CheckHeader(bytes, eh, error) ||
      !ReadSegments(bytes, eh, &image.segments_, error) ||
      !ReadSections(bytes, eh, &image.symbols_, error))
    return std::nullopt;
  if (!EntryIsExecutable(image.segments_, image.entry_)) {
    *error =
        "entry " + Hex(image.entry_) + " is outside the executable segments";
    return std::nullopt;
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

std::string ElfImage::Symbolize(uint64_t addr) const {
  const ElfSymbol* best = nullptr;
  for (const ElfSymbol& s : symbols_) {
    if (addr < s.value || addr - s.value >= s.size) continue;
    if (!best || s.value > best->value) best = &s;
  }
  if (!best) return "";
  return Demangled(best->name) + "+" + Hex(addr - best->value);
}

}  // namespace yhost
