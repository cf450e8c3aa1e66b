// Where an image's source lines and functions start in its code, from its
// DWARF: the addresses a coverage run watches, each with the line and the
// function it stands for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "coverage/path_filter.h"
#include "coverage/straight_blocks.h"
#include "elf/elf_image.h"
#include "elf/image_file.h"

namespace yhost {

struct CodeLine {
  uint32_t file;  // index into CodePoints::files
  uint32_t line;
};

struct CodeFunction {
  std::string name;  // the linkage name where there is one
  uint32_t file;
  uint32_t line;  // where it is declared
};

// One address to watch: running it runs `lines` (its row's, and the call
// lines of the inlined calls that start there) and, at a function's entry,
// `function` (-1 where none does).
struct CodePoint {
  uint64_t addr;
  std::vector<int32_t> lines;
  int32_t function = -1;
};

struct CodePoints {
  std::vector<std::string> files;
  std::vector<CodeLine> lines;  // each file and line once
  std::vector<CodeFunction> functions;
  std::vector<CodePoint> points;  // ascending, each address once
  // Straight-line blocks holding at least kMinBlockLines points, ascending:
  // each is watched at its first and its last point only, or not at all
  // when its last point is the `syscall` it ends with.
  std::vector<CodeBlock> blocks;
};

// A block of fewer points costs no more traps watched point by point.
constexpr size_t kMinBlockLines = 3;

// The statement addresses of the line tables, each for the file and line
// its row names: code inlined from elsewhere counts for its own source,
// not its caller's; the line of the call counts where the inlined code
// starts. A line is listed only where a row of it covers code or an
// inlined call is made from it;
// rows outside the image's executable segments (code the link dropped)
// and files `filter` does not keep are left out. The blocks are those of
// the points kept. Fails when the image has no line table to read.
Result<CodePoints> ReadCodePoints(const ImageFile& image, const ElfImage& elf,
                                  const PathFilter& filter);

}  // namespace yhost
