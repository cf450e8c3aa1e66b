#include "elf/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace yhost {
namespace {

// Far beyond any image; a larger (perhaps sparse) file is refused before
// any of it is read.
constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;

}  // namespace

Result<ImageFile> ImageFile::Open(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
  // below like anything else that is not a regular file.
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(std::string("cannot open: ") + strerror(errno));
  ImageFile file(path, fd, 0);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return Fail("not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes)
    return Fail("larger than " + std::to_string(kMaxFileBytes >> 20) +
                " MiB, too large for an image");
  file.size_ = st.st_size;
  return file;
}

Result<std::string> ImageFile::Contents() const {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = pread(fd_, buffer, sizeof buffer, bytes.size());
    if (got == 0) return bytes;
    if (got < 0 && errno != EINTR)
      return Fail(std::string("cannot read: ") + strerror(errno));
    if (got > 0) bytes.append(buffer, got);
  }
}

ImageFile::ImageFile(ImageFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), size_(other.size_) {
  other.fd_ = -1;
}

ImageFile::~ImageFile() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace yhost
