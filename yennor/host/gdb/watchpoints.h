// The image's data watchpoints, kept in its debug registers: at most one
// per register, so four at once.
#pragma once

#include <string>

#include "gdb/debug_registers.h"
#include "target/target.h"

namespace yhost::gdb {

class Watchpoints {
 public:
  // The reply to a Z2 or Z4: OK, or an error when the hardware cannot watch
  // the range, all four registers are taken, or the target refuses.
  std::string Insert(Target& target, const DataWatch& watch);
  // The reply to a z2 or z4; OK for a watch that is not there.
  std::string Remove(Target& target, const DataWatch& watch);
  void RemoveAll(Target& target);

  // At a SIGTRAP: the stop reply's "watch:ADDR;" (or "awatch:") when a
  // watchpoint caused it, else empty. DR6 is cleared: Linux leaves it be
  // at an int3, which would otherwise report the last hit again.
  std::string TakeHit(Target& target);

 private:
  bool WriteControl(Target& target);

  WatchSlots slots_;
};

}  // namespace yhost::gdb
