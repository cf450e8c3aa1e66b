// The image's DWARF line table and inlining records, read with libdw: where
// an address is in the source, and which inlined calls it sits in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace yhost {

class ImageFile;

// One source position of an address: the innermost first, then the call
// site of each inlined function around it, out to the real function.
struct SourcePosition {
  std::string function;  // as DWARF names it; empty when unknown
  std::string file;      // empty when the line table has no row
  uint32_t line = 0;
  bool inlined = false;  // a function inlined into the next position
};

class SourceLines {
 public:
  // The DWARF of `image`, read at the first lookup through a descriptor of
  // its own; the failure says why there is none. An image without DWARF
  // has no positions.
  static Result<std::unique_ptr<SourceLines>> Open(const ImageFile& image);
  ~SourceLines();

  SourceLines(const SourceLines&) = delete;
  SourceLines& operator=(const SourceLines&) = delete;

  // Innermost first; empty when no compilation unit covers `addr`.
  std::vector<SourcePosition> Positions(uint64_t addr) const;

 private:
  struct Handle;
  explicit SourceLines(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace yhost
