#include "core/core_notes.h"

#include <elf.h>
#include <signal.h>
#include <sys/procfs.h>

#include <cstring>

namespace yhost {
namespace {

constexpr uint64_t kPage = 4096;

void AppendNote(std::string* notes, uint32_t type, const void* desc,
                size_t size) {
  const char name[] = "CORE";
  Elf64_Nhdr header{sizeof(name), static_cast<Elf64_Word>(size), type};
  notes->append(reinterpret_cast<const char*>(&header), sizeof(header));
  notes->append(name, sizeof(name));
  notes->resize((notes->size() + 3) & ~size_t{3});
  notes->append(static_cast<const char*>(desc), size);
  notes->resize((notes->size() + 3) & ~size_t{3});
}

// Files mapped into the image: count, page size, then start, end and page
// offset of each, then their names.
std::string FileNote(const std::vector<ProcessMapping>& maps) {
  std::vector<uint64_t> words = {0, kPage};
  std::string names;
  for (const ProcessMapping& m : maps) {
    // Only files gdb can open again: not the stack window's memfd.
    if (m.name.empty() || m.name[0] != '/' || m.name.ends_with(" (deleted)"))
      continue;
    words.insert(words.end(), {m.start, m.end, m.offset / kPage});
    names += m.name + '\0';
    ++words[0];
  }
  std::string desc(reinterpret_cast<const char*>(words.data()),
                   words.size() * sizeof(uint64_t));
  return desc + names;
}

}  // namespace

std::string CoreNotes(Target& target, int signal, const user_regs_struct& regs,
                      const std::vector<ProcessMapping>& maps) {
  std::string notes;
  elf_prstatus status{};
  status.pr_info.si_signo = signal;
  status.pr_cursig = static_cast<short>(signal);
  status.pr_pid = target.ProcessId();
  std::memcpy(&status.pr_reg, &regs, sizeof(regs));
  user_fpregs_struct fp{};
  status.pr_fpvalid = target.GetFpRegisters(&fp).ok();
  AppendNote(&notes, NT_PRSTATUS, &status, sizeof(status));

  elf_prpsinfo info{};
  info.pr_state = 3;  // stopped: in a tracing stop
  info.pr_sname = 't';
  info.pr_pid = target.ProcessId();
  const std::string name = target.Name();
  name.copy(info.pr_fname, sizeof(info.pr_fname) - 1);
  name.copy(info.pr_psargs, sizeof(info.pr_psargs) - 1);
  AppendNote(&notes, NT_PRPSINFO, &info, sizeof(info));

  if (signal != 0) {
    const Result<siginfo_t> siginfo = target.SignalInfo();
    if (siginfo && siginfo->si_signo == signal)
      AppendNote(&notes, NT_SIGINFO, &*siginfo, sizeof(*siginfo));
  }
  const std::string auxv = target.Auxv();
  AppendNote(&notes, NT_AUXV, auxv.data(), auxv.size());
  std::string files = FileNote(maps);
  AppendNote(&notes, NT_FILE, files.data(), files.size());
  if (status.pr_fpvalid) AppendNote(&notes, NT_FPREGSET, &fp, sizeof(fp));
  return notes;
}

}  // namespace yhost
