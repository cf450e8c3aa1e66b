#include "debug/source_lines.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/errno_text.h"
#include "debug/dwarf_memory.h"
#include "elf/image_file.h"

namespace yhost {

// Only an abnormal ending needs the DWARF, and reading it costs a run as
// much as the rest of its start: it is read at the first lookup, from the
// file the run executed, so that a rebuild meanwhile changes nothing.
struct SourceLines::Handle {
  int fd = -1;
  bool began = false;
  Dwarf* dwarf = nullptr;  // null until began, or when there is none
  ~Handle() {
    if (dwarf) dwarf_end(dwarf);
    if (fd >= 0) close(fd);
  }
  Dwarf* Begin() {
    if (!began) dwarf = dwarf_begin(fd, DWARF_C_READ);
    began = true;
    return dwarf;
  }
};

namespace {

std::string Name(Dwarf_Die* die) {
  const char* name = dwarf_diename(die);
  return name ? name : "";
}

// Where an inlined function's body was called from: its call site's file,
// an index into the unit's file table, and line.
void CallSite(Dwarf_Die* cu, Dwarf_Die* inlined, SourcePosition* at) {
  Dwarf_Attribute attr;
  Dwarf_Word file = 0, line = 0;
  if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_file, &attr), &file) != 0)
    return;
  dwarf_formudata(dwarf_attr(inlined, DW_AT_call_line, &attr), &line);
  Dwarf_Files* files = nullptr;
  size_t count = 0;
  if (dwarf_getsrcfiles(cu, &files, &count) != 0 || file >= count) return;
  const char* name = dwarf_filesrc(files, file, nullptr, nullptr);
  at->file = name ? name : "";
  at->line = static_cast<uint32_t>(line);
}

// DWARF's own nesting: deeper than this is a corrupt file, not a program.
constexpr int kMaxNesting = 64;

// Appends the functions and inlined calls under `parent` whose ranges hold
// `addr`, outermost first. Namespaces and lexical blocks are looked into
// but are no position of their own.
void Nest(Dwarf_Die* parent, uint64_t addr, int depth,
          std::vector<Dwarf_Die>* chain) {
  Dwarf_Die child;
  if (depth == kMaxNesting || dwarf_child(parent, &child) != 0) return;
  do {
    int tag = dwarf_tag(&child);
    if (tag == DW_TAG_namespace || tag == DW_TAG_structure_type ||
        tag == DW_TAG_class_type) {
      Nest(&child, addr, depth + 1, chain);
      continue;
    }
    if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine &&
        tag != DW_TAG_lexical_block)
      continue;
    if (dwarf_haspc(&child, addr) <= 0) continue;
    if (tag != DW_TAG_lexical_block) chain->push_back(child);
    Nest(&child, addr, depth + 1, chain);
    return;
  } while (dwarf_siblingof(&child, &child) == 0);
}

// The unit whose ranges hold `addr`. An LTO link writes address ranges
// only for the units it did not optimise, so the units are searched too.
bool UnitAt(Dwarf* dwarf, uint64_t addr, Dwarf_Die* cu) {
  if (dwarf_addrdie(dwarf, addr, cu)) return true;
  Dwarf_Off offset = 0, next;
  size_t header_size;
  while (dwarf_nextcu(dwarf, offset, &next, &header_size, nullptr, nullptr,
                      nullptr) == 0) {
    if (dwarf_offdie(dwarf, offset + header_size, cu) &&
        dwarf_haspc(cu, addr) > 0)
      return true;
    offset = next;
  }
  return false;
}

}  // namespace

SourceLines::SourceLines(std::unique_ptr<Handle> handle)
    : handle_(std::move(handle)) {}

SourceLines::~SourceLines() = default;

Result<std::unique_ptr<SourceLines>> SourceLines::Open(const ImageFile& image) {
  auto handle = std::make_unique<Handle>();
  handle->fd = fcntl(image.fd(), F_DUPFD_CLOEXEC, 0);
  if (handle->fd < 0) return Fail(ErrnoText("cannot keep " + image.path()));
  return std::unique_ptr<SourceLines>(new SourceLines(std::move(handle)));
}

std::vector<SourcePosition> SourceLines::Positions(uint64_t addr) const {
  DwarfMemory cushion;
  std::vector<SourcePosition> positions;
  Dwarf* dwarf = handle_->Begin();
  Dwarf_Die cu;
  if (!dwarf || !UnitAt(dwarf, addr, &cu)) return positions;
  SourcePosition innermost;
  if (Dwarf_Line* line = dwarf_getsrc_die(&cu, addr)) {
    const char* file = dwarf_linesrc(line, nullptr, nullptr);
    int number = 0;
    dwarf_lineno(line, &number);
    innermost.file = file ? file : "";
    innermost.line = static_cast<uint32_t>(number);
  }
  std::vector<Dwarf_Die> chain;
  Nest(&cu, addr, 0, &chain);
  SourcePosition at = innermost;
  // From the innermost out: each inlined function is a position, and its
  // call site is where the next one out stands.
  for (size_t i = chain.size(); i-- > 0;) {
    at.function = Name(&chain[i]);
    at.inlined = dwarf_tag(&chain[i]) == DW_TAG_inlined_subroutine;
    positions.push_back(at);
    if (!at.inlined) break;
    at = SourcePosition{};
    CallSite(&cu, &chain[i], &at);
  }
  if (positions.empty()) positions.push_back(innermost);
  return positions;
}

}  // namespace yhost
