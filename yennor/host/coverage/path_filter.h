// Which source files a coverage run keeps: --coverage-include PATH and
// --coverage-exclude PATH, each a directory or file prefix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace yhost {

class PathFilter {
 public:
  // Relative paths are taken from the working directory, as the image's
  // DWARF names its files with absolute paths.
  void Include(std::string_view path);
  void Exclude(std::string_view path);

  // A file is kept when no exclusion holds it and, if any inclusion was
  // given, one does. A prefix holds a path only at a component boundary:
  // /src/lib holds /src/lib/a.cpp, not /src/library.cpp.
  bool Keeps(std::string_view file) const;
  // Whether it keeps every file, neither path having been given.
  bool KeepsAll() const { return include_.empty() && exclude_.empty(); }

 private:
  std::vector<std::string> include_;
  std::vector<std::string> exclude_;
};

// `file` as a tracefile names it: absolute and without . or .. components.
std::string NormalPath(std::string_view file);

}  // namespace yhost
