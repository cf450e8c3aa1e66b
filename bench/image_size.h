// The image's loadable bytes by kind of section, and the share of each of
// the tree's libraries in them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ybench {

struct ImageSize {
  uint64_t text = 0;       // executable sections
  uint64_t read_only = 0;  // read-only data, notes included
  uint64_t data = 0;       // writable sections with file contents
  uint64_t zeroed = 0;     // .bss: memory, but no bytes in the file
  uint64_t file_size = 0;
  // (part of the tree, bytes of its symbols), largest first; what no symbol
  // covers (string literals, jump tables, padding, notes) comes last.
  std::vector<std::pair<std::string, uint64_t>> shares;
  std::string error;  // set when the image could not be read

  uint64_t loadable() const { return text + read_only + data; }
};

// Sizes of the image at `path`; the shares come from its symbols, placed
// in the tree by their source files with llvm-symbolizer.
ImageSize MeasureImage(const std::string& path);

}  // namespace ybench
