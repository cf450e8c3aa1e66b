// A static x86-64 ELF image as the stand-in loads it: entry, loadable
// segments and the symbol table, checked on reading. Only the headers and
// the symbol tables are read, not the sections a debugger reads. What it
// keeps is bounded by the file's size, whatever the headers say: tables of
// no more bytes in all than the file holds, and at most one symbol per
// symbol entry the file can hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace yhost {

class ElfTables;
class ImageFile;

struct LoadSegment {
  uint64_t vaddr;
  uint64_t file_size;
  uint64_t mem_size;
  uint32_t flags;  // PF_R, PF_W, PF_X
};

struct ElfSymbol {
  std::string_view name;  // into the image's copy of its string table
  uint64_t value;
  uint64_t size;
  bool is_function;
  bool is_local;
};

class ElfImage {
 public:
  // Reads and checks the image at `path`; the failure says what is wrong
  // (without the path, which the caller knows).
  static Result<ElfImage> Read(const std::string& path);
  // The same from the file opened, which stays open.
  static Result<ElfImage> Read(const ImageFile& file);

  // Same checks over the file's bytes, which the image keeps.
  static Result<ElfImage> Parse(std::string bytes);

  uint64_t entry() const { return entry_; }
  const std::vector<LoadSegment>& segments() const { return segments_; }
  const std::vector<ElfSymbol>& symbols() const { return symbols_; }

  // The named symbol, or null when the image does not define it.
  const ElfSymbol* FindSymbol(std::string_view name) const;

  // The sized symbol covering `addr`, the innermost when several do; only
  // function symbols when `functions_only`. Null when none does.
  const ElfSymbol* SymbolAt(uint64_t addr, bool functions_only = false) const;

  // "name+0xoff" for SymbolAt(addr), C++ names demangled; empty when none.
  std::string Symbolize(uint64_t addr) const;

 private:
  static Result<ElfImage> FromTables(std::shared_ptr<ElfTables> file);

  uint64_t entry_ = 0;
  // The tables read, which the symbols' names point into; shared, so
  // copies stay valid.
  std::shared_ptr<const ElfTables> file_;
  std::vector<LoadSegment> segments_;
  std::vector<ElfSymbol> symbols_;
};

}  // namespace yhost
