// An ELF core file of the stopped image, as gdb reads one: its mappings as
// PT_LOAD segments and a PT_NOTE with its registers, process, auxiliary
// vector, mapped files and signal (see core_notes.h). Memory that is all
// zeros, or was never touched, is a hole in the file, as in Linux's own
// cores: it takes no room on disk, and reads as the zeros it holds.
#pragma once

#include <cstdint>
#include <functional>

#include "base/result.h"
#include "target/target.h"

namespace yhost {

struct CoreLimits {
  // The bytes a core may store: its header pages and each page of memory
  // it writes. Holes are free.
  uint64_t max_stored = 0;
  // Asked between pieces of the write: a signal's number stops it there.
  std::function<int()> interrupted;
};

// A core written whole, or cut short with what it holds still valid.
struct CoreWritten {
  uint64_t stored = 0;    // bytes, as CoreLimits counts them
  uint64_t left_out = 0;  // bytes of the image's memory a cut left out
  bool at_bound = false;  // cut short at max_stored
  int interrupt = 0;      // the signal that cut it short, or 0
};

// Writes the core of the stopped image `target` into the regular file `fd` from
// its start; `signal` is what ended the image (0 for none). The stack is
// written first, so that a core cut short still shows the frames. What the file
// held is dropped only once nothing but a write can fail, and `*emptied` says
// whether it was: after a failure an emptied file holds no valid core.
Result<CoreWritten> WriteCore(Target& target, int signal, int fd,
                              const CoreLimits& limits, bool* emptied);

}  // namespace yhost
