#include "coverage/path_filter.h"

#include <algorithm>
#include <filesystem>

namespace yhost {
namespace {

bool Holds(const std::string& prefix, std::string_view file) {
  if (!file.starts_with(prefix)) return false;
  return file.size() == prefix.size() || prefix.ends_with('/') ||
         file[prefix.size()] == '/';
}

bool AnyHolds(const std::vector<std::string>& prefixes, std::string_view file) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [file](const std::string& p) { return Holds(p, file); });
}

}  // namespace

std::string NormalPath(std::string_view file) {
  std::filesystem::path path(file);
  std::error_code ignored;
  if (path.is_relative()) path = std::filesystem::absolute(path, ignored);
  std::string normal = path.lexically_normal().string();
  // "dir/" and "dir" are one prefix; the root stays "/".
  if (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

void PathFilter::Include(std::string_view path) {
  include_.push_back(NormalPath(path));
}

void PathFilter::Exclude(std::string_view path) {
  exclude_.push_back(NormalPath(path));
}

bool PathFilter::Keeps(std::string_view file) const {
  if (AnyHolds(exclude_, file)) return false;
  return include_.empty() || AnyHolds(include_, file);
}

}  // namespace yhost
