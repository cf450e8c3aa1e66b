#include "core/core_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/errno_text.h"

namespace yhost {
namespace {

constexpr uint64_t kPage = 4096;
// Pages whose touched state is looked up at once: 512 KiB of the list.
constexpr size_t kLookupPages = 65536;
// Pages read from the image at once, between two looks at an interrupt.
constexpr size_t kReadPages = 256;

bool AllZero(const char* page) {
  static const char kZeros[kPage] = {};
  return std::memcmp(page, kZeros, kPage) == 0;
}

}  // namespace

bool WriteAt(int fd, const void* data, size_t size, uint64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t done = pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= done;
    offset += done;
  }
  return true;
}

CoreMemory::CoreMemory(Target& target, int fd, const CoreLimits& limits,
                       uint64_t stored)
    : target_(target),
      fd_(fd),
      limits_(limits),
      stored_(stored),
      buffer_(kReadPages * kPage) {}

uint64_t CoreMemory::Copy(const ProcessMapping& m, uint64_t offset) {
  for (uint64_t at = m.start; at < m.end; at += kLookupPages * kPage) {
    if (Interrupted()) return at - m.start;
    const size_t count = std::min<uint64_t>(kLookupPages, (m.end - at) / kPage);
    const std::vector<bool> touched = target_.TouchedPages(m, at, count);
    for (size_t i = 0; i < count;) {
      size_t run = 0;
      while (i + run < count && run < kReadPages && touched[i + run]) ++run;
      if (run == 0) {
        ++i;
        continue;
      }
      const uint64_t addr = at + i * kPage;
      const size_t done = CopyRun(addr, run, offset + (addr - m.start));
      if (done < run) return addr + done * kPage - m.start;
      i += run;
    }
  }
  return m.end - m.start;
}

bool CoreMemory::Interrupted() {
  if (interrupt_ == 0 && limits_.interrupted)
    interrupt_ = limits_.interrupted();
  return interrupt_ != 0;
}

// Reads `pages` pages from `addr` and writes them; returns how many of
// them the file now holds.
size_t CoreMemory::CopyRun(uint64_t addr, size_t pages, uint64_t offset) {
  if (Interrupted()) return 0;
  const size_t read =
      target_.ReadMemory(addr, buffer_.data(), pages * kPage) / kPage;
  return WritePages(buffer_.data(), read, offset);
}

// Writes the pages of `data` that are not all zero, as many as the bound
// leaves room for; returns how many of the `count` the file now holds.
size_t CoreMemory::WritePages(const char* data, size_t count, uint64_t offset) {
  for (size_t i = 0; i < count;) {
    size_t run = 0;
    while (i + run < count && !AllZero(data + (i + run) * kPage)) ++run;
    if (run == 0) {
      ++i;
      continue;
    }
    const size_t fits =
        std::min<uint64_t>(run, (limits_.max_stored - stored_) / kPage);
    if (fits > 0 &&
        !WriteAt(fd_, data + i * kPage, fits * kPage, offset + i * kPage)) {
      error_ = ErrnoText("write");
      return i;
    }
    stored_ += fits * kPage;
    if (fits < run) {
      at_bound_ = true;
      return i + fits;
    }
    i += run;
  }
  return count;
}

}  // namespace yhost
