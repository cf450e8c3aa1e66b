// The image's file, opened once for a run: the tables the stand-in reads,
// the file Linux executes and the DWARF read for an abnormal ending are
// then one file, whatever a rebuild puts at the path meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace yhost {

class ImageFile {
 public:
  // The regular file at `path`, or why it is not one to read (without the
  // path, which the caller knows).
  static Result<ImageFile> Open(const std::string& path);

  ImageFile(ImageFile&& other) noexcept;
  ImageFile& operator=(ImageFile&&) = delete;
  ImageFile(const ImageFile&) = delete;
  ~ImageFile();

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  uint64_t size() const { return size_; }

  // The whole file, read at offsets: the descriptor others read through
  // keeps its own.
  Result<std::string> Contents() const;

 private:
  ImageFile(std::string path, int fd, uint64_t size)
      : path_(std::move(path)), fd_(fd), size_(size) {}

  std::string path_;
  int fd_;
  uint64_t size_;
};

}  // namespace yhost
