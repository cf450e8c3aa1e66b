#include "coverage/code_points.h"

#include <dwarf.h>
#include <elf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "debug/dwarf_memory.h"
#include "elf/image_file.h"

namespace yhost {
namespace {

// DWARF's own nesting: deeper than this is a corrupt file, not a program.
constexpr int kMaxNesting = 64;

struct DwarfFile {
  int fd = -1;
  Dwarf* dwarf = nullptr;
  ~DwarfFile() {
    if (dwarf) dwarf_end(dwarf);
    if (fd >= 0) close(fd);
  }
};

class Collector {
 public:
  Collector(const ElfImage& elf, const PathFilter& filter)
      : elf_(elf), filter_(filter) {}

  void Unit(Dwarf_Die* cu) {
    Lines(cu);
    Functions(cu, cu, 0);
  }

  CodePoints Take() {
    for (auto& [addr, point] : points_) out_.points.push_back(point);
    return std::move(out_);
  }

 private:
  bool InCode(uint64_t addr) const {
    for (const LoadSegment& s : elf_.segments())
      if ((s.flags & PF_X) && addr >= s.vaddr && addr - s.vaddr < s.mem_size)
        return true;
    return false;
  }

  // The file's index, or -1 when the filter drops it.
  int32_t File(const char* name) {
    if (!name) return -1;
    auto [it, added] = file_index_.try_emplace(name, -1);
    if (!added) return it->second;
    std::string normal = NormalPath(name);
    if (!filter_.Keeps(normal)) return -1;
    auto [by_path, new_path] = path_index_.try_emplace(
        normal, static_cast<int32_t>(out_.files.size()));
    if (new_path) out_.files.push_back(std::move(normal));
    return it->second = by_path->second;
  }

  int32_t Line(int32_t file, uint32_t line) {
    auto [it, added] = line_index_.try_emplace(
        {file, line}, static_cast<int32_t>(out_.lines.size()));
    if (added) out_.lines.push_back({static_cast<uint32_t>(file), line});
    return it->second;
  }

  // The rows at one address share its code; of them, the last statement
  // row names the line that code starts. Rows at an address no code
  // follows (a sequence's end) name none.
  void Lines(Dwarf_Die* cu) {
    Dwarf_Lines* lines = nullptr;
    size_t count = 0;
    if (dwarf_getsrclines(cu, &lines, &count) != 0) return;
    Dwarf_Line* owner = nullptr;
    for (size_t i = 0; i < count; ++i) {
      Dwarf_Line* row = dwarf_onesrcline(lines, i);
      Dwarf_Addr addr = 0, next = 0;
      bool stmt = false, end = false;
      dwarf_lineaddr(row, &addr);
      dwarf_linebeginstatement(row, &stmt);
      dwarf_lineendsequence(row, &end);
      if (stmt && !end) owner = row;
      if (i + 1 < count) dwarf_lineaddr(dwarf_onesrcline(lines, i + 1), &next);
      if (i + 1 < count && next == addr && !end) continue;
      if (owner && !end && next > addr) Own(addr, owner);
      owner = nullptr;
    }
  }

  void Own(Dwarf_Addr addr, Dwarf_Line* row) {
    int number = 0;
    dwarf_lineno(row, &number);
    if (number <= 0 || !InCode(addr)) return;
    int32_t file = File(dwarf_linesrc(row, nullptr, nullptr));
    if (file < 0) return;
    Watch(addr).lines.push_back(Line(file, static_cast<uint32_t>(number)));
  }

  // Functions with code of their own; inlined copies count in their
  // callers' lines, and declarations have no code.
  void Functions(Dwarf_Die* cu, Dwarf_Die* parent, int depth) {
    Dwarf_Die child;
    if (depth == kMaxNesting || dwarf_child(parent, &child) != 0) return;
    do {
      const int tag = dwarf_tag(&child);
      if (tag == DW_TAG_subprogram) Function(&child);
      if (tag == DW_TAG_inlined_subroutine) CallLine(cu, &child);
      if (dwarf_haschildren(&child)) Functions(cu, &child, depth + 1);
    } while (dwarf_siblingof(&child, &child) == 0);
  }

  // Where an inlined call's code is entered: its entry_pc or low_pc, else
  // the start of its first range, as a call split in parts has no other.
  static bool EntryOf(Dwarf_Die* inlined, Dwarf_Addr* entry) {
    if (dwarf_entrypc(inlined, entry) == 0) return true;
    Dwarf_Addr base, end;
    return dwarf_ranges(inlined, 0, &base, entry, &end) > 0;
  }

  // All of an inlined call's code is its callee's, so its own line runs
  // where that code is entered.
  void CallLine(Dwarf_Die* cu, Dwarf_Die* inlined) {
    Dwarf_Attribute attr;
    Dwarf_Word file_index = 0, line = 0;
    Dwarf_Addr entry = 0;
    Dwarf_Files* files = nullptr;
    size_t count = 0;
    if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_file, &attr),
                        &file_index) != 0 ||
        dwarf_formudata(dwarf_attr(inlined, DW_AT_call_line, &attr), &line) !=
            0 ||
        line == 0 || !EntryOf(inlined, &entry) || !InCode(entry) ||
        dwarf_getsrcfiles(cu, &files, &count) != 0 || file_index >= count)
      return;
    int32_t file = File(dwarf_filesrc(files, file_index, nullptr, nullptr));
    if (file < 0) return;
    Watch(entry).lines.push_back(Line(file, static_cast<uint32_t>(line)));
  }

  void Function(Dwarf_Die* die) {
    Dwarf_Addr entry = 0;
    if (dwarf_lowpc(die, &entry) != 0 || !InCode(entry)) return;
    Dwarf_Attribute attr;
    const char* name =
        dwarf_formstring(dwarf_attr_integrate(die, DW_AT_linkage_name, &attr));
    if (!name) name = dwarf_diename(die);
    int line = 0;
    dwarf_decl_line(die, &line);
    int32_t file = File(dwarf_decl_file(die));
    if (!name || file < 0) return;
    auto [it, added] = function_index_.try_emplace(
        {file, name}, static_cast<int32_t>(out_.functions.size()));
    if (added)
      out_.functions.push_back(
          {name, static_cast<uint32_t>(file), static_cast<uint32_t>(line)});
    Watch(entry).function = it->second;
  }

  CodePoint& Watch(uint64_t addr) {
    CodePoint& point = points_[addr];
    point.addr = addr;
    return point;
  }

  const ElfImage& elf_;
  const PathFilter& filter_;
  CodePoints out_;
  std::map<uint64_t, CodePoint> points_;
  std::map<std::string, int32_t> file_index_;  // by the DWARF's own name
  std::map<std::string, int32_t> path_index_;  // by the normal path
  std::map<std::pair<int32_t, uint32_t>, int32_t> line_index_;
  std::map<std::pair<int32_t, std::string>, int32_t> function_index_;
};

}  // namespace

Result<CodePoints> ReadCodePoints(const ImageFile& image, const ElfImage& elf,
                                  const PathFilter& filter) {
  // Outlives the file, whose dwarf_end is libdw's too.
  DwarfMemory cushion;
  DwarfFile file;
  file.fd = fcntl(image.fd(), F_DUPFD_CLOEXEC, 0);
  if (file.fd >= 0) file.dwarf = dwarf_begin(file.fd, DWARF_C_READ);
  if (!file.dwarf) return Fail("the image has no DWARF line table");
  Collector collector(elf, filter);
  bool any_lines = false;
  Dwarf_Off offset = 0, next;
  size_t header_size;
  while (dwarf_nextcu(file.dwarf, offset, &next, &header_size, nullptr, nullptr,
                      nullptr) == 0) {
    Dwarf_Die cu;
    if (dwarf_offdie(file.dwarf, offset + header_size, &cu)) {
      Dwarf_Lines* lines;
      size_t count;
      any_lines |= dwarf_getsrclines(&cu, &lines, &count) == 0;
      collector.Unit(&cu);
    }
    offset = next;
  }
  if (!any_lines) return Fail("the image has no DWARF line table");
  CodePoints points = collector.Take();
  std::vector<uint64_t> addrs;
  for (const CodePoint& p : points.points) addrs.push_back(p.addr);
  points.blocks = BlocksOfImage(image, elf, addrs, kMinBlockLines);
  return points;
}

}  // namespace yhost
