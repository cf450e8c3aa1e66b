// The file --core names, opened before the run, so that a path no core
// can be written to is found before any work is done.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "base/result.h"
#include "core/core_file.h"

namespace yhost {

class CoreOutput {
 public:
  // Opens `path` without blocking and without changing what it holds: only
  // a regular file or a new name will do, never a FIFO or a device that a
  // write could block on.
  static Result<CoreOutput> Open(const std::string& path);

  CoreOutput(CoreOutput&& other);
  CoreOutput& operator=(CoreOutput&&) = delete;
  // Removes the file if it was made for a core that never came, or holds
  // one that could not be written.
  ~CoreOutput();

  // Writes the core of `target` (see WriteCore) into the file; an error says
  // what went wrong, after the path.
  Result<CoreWritten> Write(Target& target, int signal,
                            const CoreLimits& limits);

  const std::string& path() const { return path_; }

 private:
  CoreOutput(std::string path, int fd, bool made)
      : path_(std::move(path)), fd_(fd), made_(made) {}
  void RemoveIfStillOurs() const;

  std::string path_;
  int fd_;
  bool made_;             // the file was not there before
  bool emptied_ = false;  // what it held is gone
  bool kept_ = false;     // it holds a core
};

// "core written to PATH", and how it was cut short, if it was.
std::string DescribeCore(const std::string& path, const CoreWritten& written,
                         uint64_t max_stored);

}  // namespace yhost
