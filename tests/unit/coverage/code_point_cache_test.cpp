// The code points a cache entry holds are all the image's; a filter is
// applied when they are read back, and must keep what reading the DWARF
// through that filter keeps.
#include "coverage/code_point_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/image_file.h"

namespace yhost {
namespace {

// Each point as its address, the file and line of what it watches and its
// function: independent of the order files and lines were met in.
std::vector<std::string> Described(const CodePoints& points) {
  std::vector<std::string> out;
  for (const CodePoint& p : points.points) {
    std::string text = std::to_string(p.addr);
    for (int32_t line : p.lines) {
      const CodeLine& l = points.lines[line];
      text += " " + points.files[l.file] + ":" + std::to_string(l.line);
    }
    if (p.function >= 0) text += " " + points.functions[p.function].name;
    out.push_back(text);
  }
  return out;
}

TEST(CodePointCache, KeptByFiltersAsReadingThroughTheFilter) {
  Result<ImageFile> image = ImageFile::Open(TEST_IMAGE);
  ASSERT_TRUE(image) << image.error();
  Result<ElfImage> elf = ElfImage::Read(*image);
  ASSERT_TRUE(elf) << elf.error();
  Result<CodePoints> all = ReadCodePoints(*image, *elf, PathFilter());
  ASSERT_TRUE(all) << all.error();
  const std::string lib = std::string(YENNOR_SOURCE_DIR) + "/lib";
  PathFilter libc, no_libc, lib_but_libc, none;
  libc.Include(lib + "/libc");
  no_libc.Exclude(lib + "/libc");
  lib_but_libc.Include(lib);
  lib_but_libc.Exclude(lib + "/libc");
  none.Exclude("/");
  for (const PathFilter* filter : {&libc, &no_libc, &lib_but_libc, &none}) {
    Result<CodePoints> direct = ReadCodePoints(*image, *elf, *filter);
    ASSERT_TRUE(direct) << direct.error();
    const CodePoints kept = KeptBy(*all, *filter);
    EXPECT_EQ(Described(kept), Described(*direct));
    EXPECT_EQ(kept.lines.size(), direct->lines.size());
    EXPECT_EQ(kept.functions.size(), direct->functions.size());
  }
  EXPECT_TRUE(KeptBy(*all, none).points.empty());
  EXPECT_EQ(Described(KeptBy(*all, PathFilter())), Described(*all));
}

}  // namespace
}  // namespace yhost
