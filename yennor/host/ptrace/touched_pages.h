// Which pages of a live process may hold more than zeros, from
// /proc/PID/pagemap. A page of private anonymous memory (no file behind
// it, shared with no one) that is neither present nor swapped out was never
// touched: Linux fills it with zeros at its first touch, so there is
// nothing to read. A page of a file or of shared memory may hold bytes
// without being mapped in, so it always counts as touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "ptrace/process_maps.h"

namespace yhost {

class TouchedPages {
 public:
  // Without the list (a process that is gone) every page counts as
  // touched.
  explicit TouchedPages(pid_t pid);
  ~TouchedPages();

  TouchedPages(const TouchedPages&) = delete;
  TouchedPages& operator=(const TouchedPages&) = delete;

  // Whether each of the `count` pages from `addr`, inside `m`, may hold
  // more than zeros.
  std::vector<bool> Touched(const ProcessMapping& m, uint64_t addr,
                            size_t count) const;

 private:
  int fd_;
};

}  // namespace yhost
