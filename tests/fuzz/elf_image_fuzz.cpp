// The ELF reader on any bytes: a refusal always says why, and an image it
// accepts has its entry in an executable segment, segments Linux can map
// without overlapping, and no more symbols than the file has room for,
// each found again by its name.
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "elf/elf_image.h"
#include "fuzz_input.h"

namespace {

using yhost::ElfImage;
using yhost::Result;
using yhost::ElfSymbol;
using yhost::LoadSegment;

[[noreturn]] void Wrong(const char* what, uint64_t value) {
  std::fprintf(stderr, "model difference: %s (0x%llx)\n", what,
               static_cast<unsigned long long>(value));
  std::abort();
}

constexpr uint64_t kLowest = 0x10000;
constexpr uint64_t kUserEnd = (uint64_t{1} << 47) - 0x1000;
constexpr uint64_t kMaxMemory = uint64_t{1} << 30;

void CheckSegments(const ElfImage& image) {
  std::vector<LoadSegment> segments = image.segments();
  if (segments.empty()) Wrong("an image without segments", 0);
  std::sort(segments.begin(), segments.end(),
            [](const LoadSegment& a, const LoadSegment& b) {
              return a.vaddr < b.vaddr;
            });
  uint64_t memory = 0, end = 0;
  bool entry_covered = false;
  for (const LoadSegment& s : segments) {
    if (s.vaddr < kLowest) Wrong("a segment below the lowest address", s.vaddr);
    if (s.mem_size > kUserEnd - s.vaddr)
      Wrong("a segment past user memory", s.vaddr);
    if (s.file_size > s.mem_size) Wrong("more file than memory", s.vaddr);
    if (s.vaddr < end) Wrong("overlapping segments", s.vaddr);
    end = s.vaddr + s.mem_size;
    memory += s.mem_size;
    entry_covered |= (s.flags & PF_X) && image.entry() >= s.vaddr &&
                     image.entry() - s.vaddr < s.mem_size;
  }
  if (memory > kMaxMemory) Wrong("more memory than an image may have", memory);
  if (!entry_covered) Wrong("an entry outside the code", image.entry());
}

void CheckSymbols(const ElfImage& image, size_t file_size) {
  const std::vector<ElfSymbol>& symbols = image.symbols();
  if (symbols.size() > file_size / sizeof(Elf64_Sym))
    Wrong("more symbols than the file holds", symbols.size());
  for (const ElfSymbol& s : symbols) {
    if (s.name.empty() || s.name.find('\0') != std::string_view::npos)
      Wrong("a symbol name that is empty or holds a NUL", s.value);
    const ElfSymbol* found = image.FindSymbol(s.name);
    if (found == nullptr || found->name != s.name)
      Wrong("a symbol its own name does not find", s.value);
    // Whatever the names hold, naming an address must not fail.
    if (s.size != 0 && image.Symbolize(s.value).empty())
      Wrong("a sized symbol that does not name its own address", s.value);
  }
  static_cast<void>(image.Symbolize(image.entry()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Result<ElfImage> image =
      ElfImage::Parse(std::string(reinterpret_cast<const char*>(data), size));
  if (!image) {
    if (image.error().empty()) Wrong("a refusal without a reason", size);
    return 0;
  }
  CheckSegments(*image);
  CheckSymbols(*image, size);
  // A copy shares the file its names point into.
  ElfImage copy = *image;
  { ElfImage gone = std::move(*image); }
  CheckSymbols(copy, size);
  return 0;
}
