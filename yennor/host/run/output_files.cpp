#include "run/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>

namespace yhost {
namespace {

// As Linux follows links when it opens a path: more is a loop, and the
// open reports it.
constexpr int kMaxLinks = 40;

// What opening a path for writing would write to: an existing file's
// device and inode, or a new file's name and its directory's.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  std::string name;  // empty for an existing file
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> NewFileIn(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat st;
  if (name.empty() || stat(dir.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, name};
}

// Nullopt when the path names no regular file, existing or to be created:
// an open that fails reports why.
std::optional<FileIdentity> Identify(std::string path) {
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat st;
    // Only a regular file is written over from its start: /dev/null or a
    // FIFO may take both.
    if (stat(path.c_str(), &st) == 0)
      return S_ISREG(st.st_mode)
                 ? std::optional<FileIdentity>({st.st_dev, st.st_ino, ""})
                 : std::nullopt;
    if (errno != ENOENT) return std::nullopt;
    char target[PATH_MAX];
    const ssize_t size = readlink(path.c_str(), target, sizeof(target));
    if (size < 0) return NewFileIn(path);
    // A dangling link: the open creates the file it points to.
    const std::string_view link(target, static_cast<size_t>(size));
    const size_t slash = path.rfind('/');
    path = link.starts_with('/') || slash == std::string::npos
               ? std::string(link)
               : path.substr(0, slash + 1) + std::string(link);
  }
  return std::nullopt;
}

}  // namespace

Status CheckOutputFilesDistinct(const RunOptions& options) {
  struct Output {
    std::string_view option;
    const std::string& path;
    std::optional<FileIdentity> identity;
  };
  Output outputs[] = {{"-o", options.output_path, std::nullopt},
                      {"--report", options.report_path, std::nullopt},
                      {"--core", options.core_path, std::nullopt},
                      {"--coverage", options.coverage_path, std::nullopt}};
  for (Output& o : outputs) {
    if (!o.path.empty() && o.path != "-") o.identity = Identify(o.path);
  }
  for (size_t i = 0; i < std::size(outputs); ++i) {
    for (size_t j = i + 1; j < std::size(outputs); ++j) {
      const Output& a = outputs[i];
      const Output& b = outputs[j];
      if (a.identity && a.identity == b.identity)
        return Fail(std::string(a.option) + " " + a.path + " and " +
                    std::string(b.option) + " " + b.path +
                    " are the same file");
    }
  }
  return {};
}

}  // namespace yhost
