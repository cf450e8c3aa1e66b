#include "ptrace/touched_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace yhost {
namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kPresent = uint64_t{1} << 63;
constexpr uint64_t kSwapped = uint64_t{1} << 62;

bool PrivateAnonymous(const ProcessMapping& m) {
  return !m.shared &&
         (m.name.empty() || m.name == "[heap]" || m.name == "[stack]");
}

}  // namespace

TouchedPages::TouchedPages(pid_t pid)
    : fd_(open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(),
               O_RDONLY | O_CLOEXEC)) {}

TouchedPages::~TouchedPages() {
  if (fd_ >= 0) close(fd_);
}

std::vector<bool> TouchedPages::Touched(const ProcessMapping& m, uint64_t addr,
                                        size_t count) const {
  std::vector<bool> touched(count, true);
  if (fd_ < 0 || !PrivateAnonymous(m)) return touched;
  // One 64-bit entry per page, at the page's number.
  std::vector<uint64_t> entries(count);
  const size_t bytes = count * sizeof(uint64_t);
  if (pread(fd_, entries.data(), bytes,
            static_cast<off_t>(addr / kPage * sizeof(uint64_t))) !=
      static_cast<ssize_t>(bytes))
    return touched;
  for (size_t i = 0; i < count; ++i)
    touched[i] = (entries[i] & (kPresent | kSwapped)) != 0;
  return touched;
}

}  // namespace yhost
