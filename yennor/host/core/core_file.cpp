#include "core/core_file.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "base/errno_text.h"
#include "core/core_memory.h"
#include "core/core_notes.h"

namespace yhost {
namespace {

constexpr uint64_t kPage = 4096;
// The top of the user half; the vsyscall page above it is the kernel's.
constexpr uint64_t kUserTop = uint64_t{1} << 47;

// The image's mappings below the vsyscall page.
std::vector<ProcessMapping> UserMaps(Target& target) {
  Result<std::vector<ProcessMapping>> read = target.Mappings();
  std::vector<ProcessMapping> maps =
      read ? std::move(*read) : std::vector<ProcessMapping>{};
  std::erase_if(maps,
                [](const ProcessMapping& m) { return m.start >= kUserTop; });
  return maps;
}

uint32_t SegmentFlags(const ProcessMapping& m) {
  return (m.read ? PF_R : 0) | (m.write ? PF_W : 0) | (m.execute ? PF_X : 0);
}

// The stack first, so that a core cut short still has the frames: the
// mapping rsp is in, then the one right below it, where the stack goes on
// under the stack window; then the rest in address order.
std::vector<size_t> WriteOrder(const std::vector<ProcessMapping>& maps,
                               uint64_t rsp) {
  uint64_t stack_start = 0;
  for (const ProcessMapping& m : maps)
    if (m.start <= rsp && rsp < m.end) stack_start = m.start;
  auto rank = [rsp, stack_start](const ProcessMapping& m) {
    if (m.start <= rsp && rsp < m.end) return 0;
    return m.end == stack_start ? 1 : 2;
  };
  std::vector<size_t> order(maps.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return rank(maps[a]) < rank(maps[b]);
  });
  return order;
}

Elf64_Ehdr CoreHeader(size_t segments) {
  Elf64_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS64;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_CORE;
  eh.e_machine = EM_X86_64;
  eh.e_version = EV_CURRENT;
  eh.e_phoff = sizeof(eh);
  eh.e_ehsize = sizeof(eh);
  eh.e_phentsize = sizeof(Elf64_Phdr);
  eh.e_phnum = static_cast<Elf64_Half>(segments);
  return eh;
}

// The headers and the notes at the file's start, and its size `end`, with
// the holes at its end.
bool WriteHeaders(int fd, const std::vector<Elf64_Phdr>& phdrs,
                  const std::string& notes, uint64_t end) {
  const Elf64_Ehdr eh = CoreHeader(phdrs.size());
  return WriteAt(fd, &eh, sizeof(eh), 0) &&
         WriteAt(fd, phdrs.data(), phdrs.size() * sizeof(Elf64_Phdr),
                 sizeof(eh)) &&
         WriteAt(fd, notes.data(), notes.size(), phdrs[0].p_offset) &&
         ftruncate(fd, static_cast<off_t>(end)) == 0;
}

// Copies the image's memory, each mapping at its own place in the file
// whether or not all of it is written; the segments say what the file
// holds. A mapping the copy stopped before stays a PT_NULL entry.
Result<CoreWritten> CopyMemory(const std::vector<ProcessMapping>& maps,
                               uint64_t rsp, CoreMemory& memory,
                               std::vector<Elf64_Phdr>& phdrs) {
  CoreWritten written;
  uint64_t offset =
      (phdrs[0].p_offset + phdrs[0].p_filesz + kPage - 1) & ~(kPage - 1);
  for (size_t i : WriteOrder(maps, rsp)) {
    const ProcessMapping& m = maps[i];
    const uint64_t size = m.end - m.start;
    if (memory.stopped()) {
      written.left_out += m.read ? size : 0;
      continue;
    }
    // A mapping without read access (a guard) keeps its place in memory
    // with no bytes in the file.
    const uint64_t held = m.read ? memory.Copy(m, offset) : 0;
    if (memory.stopped()) written.left_out += size - held;
    // What the file does not hold of a readable mapping, cut short or past
    // a page that cannot be read, is not claimed: gdb would read it as
    // zeros.
    const uint64_t claimed = m.read ? held : size;
    if (claimed > 0)
      phdrs[i + 1] = {PT_LOAD, SegmentFlags(m), offset, m.start, 0,
                      held,    claimed,         kPage};
    if (m.read) offset += size;
  }
  if (!memory.error().empty()) return Fail(memory.error());
  written.stored = memory.stored();
  written.at_bound = memory.at_bound();
  written.interrupt = memory.interrupt();
  return written;
}

}  // namespace

Result<CoreWritten> WriteCore(Target& target, int signal, int fd,
                              const CoreLimits& limits, bool* emptied) {
  *emptied = false;
  user_regs_struct regs;
  // errno is still the refusal's.
  if (!target.GetRegisters(&regs))
    return Fail(ErrnoText("the image's registers"));
  const std::vector<ProcessMapping> maps = UserMaps(target);
  if (maps.empty()) return Fail("the image has no mappings to read");
  if (maps.size() >= PN_XNUM) return Fail("the image has too many mappings");
  const std::string notes = CoreNotes(target, signal, regs, maps);
  std::vector<Elf64_Phdr> phdrs(maps.size() + 1);
  const uint64_t headers =
      sizeof(Elf64_Ehdr) + phdrs.size() * sizeof(Elf64_Phdr);
  phdrs[0] = {PT_NOTE, 0, headers, 0, 0, notes.size(), 0, 4};
  const uint64_t header_pages =
      (headers + notes.size() + kPage - 1) & ~(kPage - 1);
  if (header_pages > limits.max_stored)
    return Fail("its headers take " + std::to_string(header_pages) +
                " bytes, more than its bound of " +
                std::to_string(limits.max_stored) + " bytes");
  *emptied = true;
  if (ftruncate(fd, 0) != 0) return Fail(ErrnoText("truncate"));
  CoreMemory memory(target, fd, limits, header_pages);
  Result<CoreWritten> written = CopyMemory(maps, regs.rsp, memory, phdrs);
  if (!written) return written;
  uint64_t end = headers + notes.size();
  for (const Elf64_Phdr& p : phdrs)
    if (p.p_type == PT_LOAD && p.p_filesz > 0)
      end = std::max(end, p.p_offset + p.p_filesz);
  if (!WriteHeaders(fd, phdrs, notes, end)) return Fail(ErrnoText("write"));
  return written;
}

}  // namespace yhost
