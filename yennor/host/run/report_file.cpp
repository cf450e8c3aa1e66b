#include "run/report_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace yhost {
namespace {

Failure CannotWrite(const std::string& path) {
  return Fail("cannot write " + path + ": " + std::strerror(errno));
}

// The mode fopen would have given a new file.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// "dir/.name.XXXXXX" for "dir/name": in the same directory, so that the
// rename into place is one step on one file system.
std::string TempNameBeside(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".XXXXXX";
}

// Close-on-exec, as every descriptor of the stand-in's must be: the image
// inherits none of them.
FILE* CreateTemp(std::string& name, mode_t mode) {
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "w+") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    unlink(name.c_str());
    errno = error;
  }
  return file;
}

std::string TempDirectory() {
  const char* dir = getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

bool Close(FILE* file) {
  const bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written;
}

}  // namespace

Result<std::unique_ptr<ReportFile>> ReportFile::Open(const std::string& path) {
  std::unique_ptr<ReportFile> report(new ReportFile);
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (path == "-" || (exists && !S_ISREG(st.st_mode))) {
    report->target_ = path == "-" ? stdout : std::fopen(path.c_str(), "we");
    if (report->target_ == nullptr) return CannotWrite(path);
    report->temp_path_ = TempDirectory() + "/yennor-run-report.XXXXXX";
    report->file_ = CreateTemp(report->temp_path_, 0600);
    if (report->file_ == nullptr)
      return Fail("cannot make a temporary file for the report in " +
                  TempDirectory() + ": " + std::strerror(errno));
    unlink(report->temp_path_.c_str());
    report->temp_path_.clear();
    return report;
  }
  report->path_ = path;
  if (exists) {
    // A file the user may not write stays as it is; a link keeps pointing
    // at the report.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return CannotWrite(path);
    close(fd);
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) report->path_ = resolved;
  }
  report->temp_path_ = TempNameBeside(report->path_);
  report->file_ = CreateTemp(report->temp_path_, NewFileMode());
  if (report->file_ == nullptr) return CannotWrite(path);
  return report;
}

ReportFile::~ReportFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  if (target_ != nullptr && target_ != stdout) std::fclose(target_);
}

bool ReportFile::Commit() {
  if (target_ != nullptr) return CopyToTarget();
  const bool written = Close(file_);
  file_ = nullptr;
  if (!written || rename(temp_path_.c_str(), path_.c_str()) != 0) return false;
  temp_path_.clear();
  return true;
}

bool ReportFile::CopyToTarget() {
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) return false;
  std::rewind(file_);
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file_)) > 0) {
    if (std::fwrite(buffer, 1, got, target_) != got) return false;
  }
  if (std::ferror(file_) != 0) return false;
  FILE* target = target_;
  target_ = nullptr;
  if (target == stdout) return std::fflush(target) == 0;
  return Close(target);
}

}  // namespace yhost
