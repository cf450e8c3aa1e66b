// A run opens its image once: the file it reads, executes, finds its
// coverage breakpoints in and later takes the DWARF from is the one the
// path named then, whatever a rebuild puts at the path meanwhile.
#include "elf/image_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "coverage/code_point_cache.h"
#include "elf/elf_image.h"
#include "image_runner.h"
#include "ptrace/traced_child.h"

namespace yhost::testing {
namespace {

namespace fs = std::filesystem;

// A copy of corvane, opened, and then rebuilt as a linker writes a new
// image: another file renamed over its path.
Result<ImageFile> OpenedThenRebuilt() {
  const std::string path = TempPath("image");
  fs::copy_file(IMAGE_CORVANE, path);
  Result<ImageFile> file = ImageFile::Open(path);
  const std::string rebuilt = TempPath("rebuilt");
  fs::copy_file(IMAGE_PROBE_UNTRACED_WRITE, rebuilt);
  fs::rename(rebuilt, path);
  return file;
}

TEST(ImageFile, TheImageExecutedIsTheFileOpenedNotWhatThenReplacedIt) {
  Result<ImageFile> file = OpenedThenRebuilt();
  ASSERT_TRUE(file) << file.error();
  Result<std::unique_ptr<TracedChild>> child = TracedChild::Start(*file, -1, 0);
  ASSERT_TRUE(child) << child.error();
  struct stat opened, executed;
  ASSERT_EQ(fstat(file->fd(), &opened), 0);
  const std::string exe = "/proc/" + std::to_string((*child)->pid()) + "/exe";
  ASSERT_EQ(stat(exe.c_str(), &executed), 0);
  EXPECT_EQ(executed.st_dev, opened.st_dev);
  EXPECT_EQ(executed.st_ino, opened.st_ino);
}

std::vector<uint64_t> Addresses(const CodePoints& points) {
  std::vector<uint64_t> addrs;
  for (const CodePoint& point : points.points) addrs.push_back(point.addr);
  return addrs;
}

TEST(ImageFile, CoverageFindsItsBreakpointsInTheFileOpened) {
  Result<ImageFile> corvane = ImageFile::Open(IMAGE_CORVANE);
  ASSERT_TRUE(corvane) << corvane.error();
  Result<ElfImage> elf = ElfImage::Read(*corvane);
  ASSERT_TRUE(elf) << elf.error();
  Result<CodePoints> expected = ReadCodePoints(*corvane, *elf, PathFilter());
  ASSERT_TRUE(expected) << expected.error();

  Result<ImageFile> file = OpenedThenRebuilt();
  ASSERT_TRUE(file) << file.error();
  Result<CodePoints> points = CachedCodePoints(*file, PathFilter());
  ASSERT_TRUE(points) << points.error();
  EXPECT_EQ(Addresses(*points), Addresses(*expected));
}

}  // namespace
}  // namespace yhost::testing
