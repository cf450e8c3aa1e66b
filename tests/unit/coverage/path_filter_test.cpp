// --coverage-include and --coverage-exclude: prefixes at path components.
#include "coverage/path_filter.h"

#include <gtest/gtest.h>

namespace yhost {
namespace {

TEST(PathFilter, KeepsByWholeComponentsExclusionFirst) {
  PathFilter filter;
  filter.Include("/src/lib/");
  filter.Include("/src/sys/main.cpp");
  filter.Exclude("/src/lib/libc");
  struct Case {
    const char* file;
    bool kept;
  };
  const Case kCases[] = {
      {"/src/lib/heap.cpp", true},
      {"/src/lib/tobrin/port.h", true},
      {"/src/library.cpp", false},  // a prefix of the name, not a component
      {"/src/lib/libc/string.cpp", false},
      {"/src/lib/libcx/a.cpp", true},
      {"/src/sys/main.cpp", true},
      {"/src/sys/main.cpp.orig", false},
      {"/other/x.cpp", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(filter.Keeps(c.file), c.kept);
  }
}

TEST(PathFilter, KeepsAllWithoutInclusionsAndNormalisesItsPaths) {
  PathFilter filter;
  filter.Exclude("/src/./tests/../gen");
  EXPECT_TRUE(filter.Keeps("/anything/at/all.cpp"));
  EXPECT_FALSE(filter.Keeps("/src/gen/table.cpp"));
  EXPECT_EQ(NormalPath("/a/b/../c/./d.cpp"), "/a/c/d.cpp");
  EXPECT_EQ(NormalPath("/"), "/");
  EXPECT_TRUE(NormalPath("rel/x.cpp").starts_with('/'));
}

}  // namespace
}  // namespace yhost
