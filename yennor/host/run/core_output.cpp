#include "run/core_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.h"
#include "tracer/run_outcome.h"

namespace yhost {
namespace {

Failure Unwritable(const std::string& path, const std::string& reason) {
  return Fail("cannot write " + path + ": " + reason);
}

}  // namespace

Result<CoreOutput> CoreOutput::Open(const std::string& path) {
  // A new name is made here; O_EXCL does not follow what is there already.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) return CoreOutput(path, fd, true);
  if (errno != EEXIST) return Unwritable(path, std::strerror(errno));
  // Anything else is looked at before it is opened: opening a FIFO blocks
  // until a reader comes, and a device may act on an open.
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return Unwritable(path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Unwritable(path, "not a regular file");
  // No O_TRUNC: the file keeps what it holds until a core replaces it.
  // O_NONBLOCK: a FIFO put in its place since cannot block the open.
  fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Unwritable(path, std::strerror(errno));
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Unwritable(path, "not a regular file");
  }
  return CoreOutput(path, fd, false);
}

CoreOutput::CoreOutput(CoreOutput&& other)
    : path_(std::move(other.path_)),
      fd_(other.fd_),
      made_(other.made_),
      emptied_(other.emptied_),
      kept_(other.kept_) {
  other.fd_ = -1;
}

CoreOutput::~CoreOutput() {
  if (fd_ < 0) return;
  if (!kept_ && (made_ || emptied_)) RemoveIfStillOurs();
  close(fd_);
}

// The path may name another file by now; that one is left alone.
void CoreOutput::RemoveIfStillOurs() const {
  struct stat ours, named;
  if (fstat(fd_, &ours) == 0 && stat(path_.c_str(), &named) == 0 &&
      ours.st_dev == named.st_dev && ours.st_ino == named.st_ino)
    unlink(path_.c_str());
}

Result<CoreWritten> CoreOutput::Write(Target& target, int signal,
                                      const CoreLimits& limits) {
  Result<CoreWritten> written =
      WriteCore(target, signal, fd_, limits, &emptied_);
  if (!written) return written.Within(path_);
  kept_ = true;
  return written;
}

std::string DescribeCore(const std::string& path, const CoreWritten& written,
                         uint64_t max_stored) {
  std::string line = "core written to " + path;
  if (written.interrupt == 0 && !written.at_bound) return line;
  line += written.interrupt != 0
              ? ", cut short by " + SignalName(written.interrupt)
              : ", cut short at its bound of " + std::to_string(max_stored) +
                    " bytes";
  line += ": " + std::to_string(written.left_out) +
          " bytes of the image's memory left out";
  return written.interrupt != 0
             ? line
             : line + " (--core-limit SIZE raises the bound)";
}

}  // namespace yhost
