#include "debug/core_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/errno_text.h"
#include "debug/core_notes.h"
#include "debug/process_maps.h"

namespace yhost {
namespace {

constexpr uint64_t kPage = 4096;
// The top of the user half; the vsyscall page above it is the kernel's.
constexpr uint64_t kUserTop = uint64_t{1} << 47;

// The image's mappings below the vsyscall page.
std::vector<ProcessMapping> UserMaps(pid_t pid) {
  std::vector<ProcessMapping> maps =
      ReadProcessMaps(pid).value_or(std::vector<ProcessMapping>{});
  std::erase_if(maps,
                [](const ProcessMapping& m) { return m.start >= kUserTop; });
  return maps;
}

uint32_t SegmentFlags(const ProcessMapping& m) {
  return (m.read ? PF_R : 0) | (m.write ? PF_W : 0) | (m.execute ? PF_X : 0);
}

class CoreOut {
 public:
  explicit CoreOut(int fd) : fd_(fd) {}
  bool Write(const void* data, size_t size, uint64_t offset) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t done = pwrite(fd_, bytes, size, static_cast<off_t>(offset));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      bytes += done;
      size -= done;
      offset += done;
    }
    return true;
  }

 private:
  int fd_;
};

// Copies a mapping's bytes; a mapping that cannot be read (the kernel's
// [vvar]) keeps its place in memory with no bytes in the file.
uint64_t CopyMapping(int mem, CoreOut& out, const ProcessMapping& m,
                     uint64_t offset, std::string* error) {
  if (!m.read) return 0;
  std::vector<char> page(kPage);
  uint64_t copied = 0;
  for (uint64_t at = m.start; at < m.end; at += kPage) {
    if (pread(mem, page.data(), kPage, static_cast<off_t>(at)) !=
        static_cast<ssize_t>(kPage))
      break;
    if (!out.Write(page.data(), kPage, offset + copied)) {
      *error = ErrnoText("write");
      return copied;
    }
    copied += kPage;
  }
  return copied;
}

}  // namespace

std::string WriteCore(pid_t pid, int signal, const std::string& path) {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0)
    return ErrnoText("the image's registers");
  std::vector<ProcessMapping> maps = UserMaps(pid);
  if (maps.empty()) return "the image has no mappings to read";
  if (maps.size() >= PN_XNUM) return "the image has too many mappings";
  const std::string notes = CoreNotes(pid, signal, regs, maps);
  int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(),
                 O_RDONLY | O_CLOEXEC);
  if (mem < 0) return ErrnoText("the image's memory");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    close(mem);
    return ErrnoText(path);
  }
  CoreOut out(fd);
  const size_t headers =
      sizeof(Elf64_Ehdr) + (maps.size() + 1) * sizeof(Elf64_Phdr);
  std::vector<Elf64_Phdr> phdrs(maps.size() + 1);
  phdrs[0] = {PT_NOTE, 0, headers, 0, 0, notes.size(), 0, 4};
  uint64_t offset = (headers + notes.size() + kPage - 1) & ~(kPage - 1);
  std::string error;
  for (size_t i = 0; i < maps.size() && error.empty(); ++i) {
    const ProcessMapping& m = maps[i];
    uint64_t size = CopyMapping(mem, out, m, offset, &error);
    phdrs[i + 1] = {PT_LOAD, SegmentFlags(m), offset, m.start, 0,
                    size,    m.end - m.start, kPage};
    offset += size;
  }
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
  eh.e_phnum = static_cast<Elf64_Half>(phdrs.size());
  if (error.empty() &&
      (!out.Write(&eh, sizeof(eh), 0) ||
       !out.Write(phdrs.data(), phdrs.size() * sizeof(Elf64_Phdr),
                  sizeof(eh)) ||
       !out.Write(notes.data(), notes.size(), headers)))
    error = ErrnoText("write");
  close(mem);
  if (close(fd) != 0 && error.empty()) error = ErrnoText("close");
  return error.empty() ? "" : path + ": " + error;
}

}  // namespace yhost
