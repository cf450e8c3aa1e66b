// Breakpoints that each trap once: an int3 at every watched address, and
// the image's own byte put back at its first hit. A line so costs one trap
// a run however often it runs, and the image runs its own code after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"

namespace yhost {

// The image's code as the breakpoints reach it. Text is not writable to
// the image itself: a writer of this must reach read-only pages.
class CodeMemory {
 public:
  virtual ~CodeMemory() = default;
  virtual bool Read(uint64_t addr, uint8_t* out, uint64_t size) = 0;
  virtual bool Write(uint64_t addr, const uint8_t* data, uint64_t size) = 0;
};

class OneShotBreakpoints {
 public:
  // `addrs` ascending, each once.
  explicit OneShotBreakpoints(std::vector<uint64_t> addrs);

  // Puts an int3 at each address, a span of nearby ones in one read and
  // one write. An address already holding an int3 is the image's own trap
  // and is left to it.
  Status Plant(CodeMemory& memory);

  // The image trapped with its rip just past `addr`: true when that was a
  // breakpoint not yet hit, whose byte is then back in place, so the image
  // goes on from `addr`.
  bool Hit(CodeMemory& memory, uint64_t addr);

  // The index of the breakpoint at `addr`, if there is one.
  std::optional<size_t> IndexOf(uint64_t addr) const;

  // Puts back the byte of breakpoint `i`, not hit: what it watches has run.
  void TakeOut(CodeMemory& memory, size_t i);

  // Puts back the bytes of the breakpoints never hit: the code as the
  // image has it, for a core file.
  void Unplant(CodeMemory& memory);

  // One flag per address, in their order.
  const std::vector<bool>& hits() const { return hit_; }

 private:
  std::vector<uint64_t> addrs_;
  std::vector<uint8_t> original_;
  std::vector<bool> planted_;
  std::vector<bool> hit_;
};

}  // namespace yhost
