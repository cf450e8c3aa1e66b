// The image's data watchpoints, kept in its debug registers through
// ptrace: at most one per register, so four at once.
#pragma once

#include <sys/types.h>

#include <string>

#include "gdb/debug_registers.h"

namespace yhost::gdb {

class Watchpoints {
 public:
  // The reply to a Z2 or Z4: OK, or an error when the hardware cannot watch
  // the range, all four registers are taken, or ptrace refuses.
  std::string Insert(pid_t pid, const DataWatch& watch);
  // The reply to a z2 or z4; OK for a watch that is not there.
  std::string Remove(pid_t pid, const DataWatch& watch);
  void RemoveAll(pid_t pid);

  // At a SIGTRAP: the stop reply's "watch:ADDR;" (or "awatch:") when a
  // watchpoint caused it, else empty. DR6 is cleared: Linux leaves it be
  // at an int3, which would otherwise report the last hit again.
  std::string TakeHit(pid_t pid);

 private:
  bool WriteControl(pid_t pid);

  WatchSlots slots_;
};

}  // namespace yhost::gdb
