// The image's memory copied into its core file: pages that hold only zeros,
// and pages never touched, are left as holes, and the copy stops at the
// bound on what the core stores or at an interrupt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/core_file.h"
#include "target/target.h"

namespace yhost {

// All of `size` bytes written at `offset` of `fd`.
bool WriteAt(int fd, const void* data, size_t size, uint64_t offset);

class CoreMemory {
 public:
  // The core stores `stored` bytes already (its header pages), no more
  // than limits.max_stored.
  CoreMemory(Target& target, int fd, const CoreLimits& limits, uint64_t stored);

  // Copies the readable mapping `m` to `offset` of the file. Returns the
  // bytes of it, from its start, that the file now holds: fewer than its
  // size when a page cannot be read, or when the copy stopped.
  uint64_t Copy(const ProcessMapping& m, uint64_t offset);

  // Nothing more is copied once the bound is reached, an interrupt has
  // come or a write has failed.
  bool stopped() const {
    return at_bound_ || interrupt_ != 0 || !error_.empty();
  }
  bool at_bound() const { return at_bound_; }
  int interrupt() const { return interrupt_; }
  const std::string& error() const { return error_; }
  uint64_t stored() const { return stored_; }

 private:
  bool Interrupted();
  size_t CopyRun(uint64_t addr, size_t pages, uint64_t offset);
  size_t WritePages(const char* data, size_t count, uint64_t offset);

  Target& target_;
  int fd_;
  const CoreLimits& limits_;
  uint64_t stored_;
  std::vector<char> buffer_;
  bool at_bound_ = false;
  int interrupt_ = 0;
  std::string error_;
};

}  // namespace yhost
