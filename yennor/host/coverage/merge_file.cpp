#include "coverage/merge_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace yhost {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Failure Errno(const std::string& what, const std::string& path) {
  return Fail("cannot " + what + " " + path + ": " + strerror(errno));
}

// The lock is on the file the name holds once it is taken: one renamed
// over meanwhile is another run's sum, so the lock is taken anew on it.
Result<int> OpenLocked(const std::string& path) {
  for (;;) {
    // Non-blocking, and refused unless regular: a FIFO put in its place
    // would hold the run for ever.
    int fd =
        open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return Errno("open", path);
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      return Fail("cannot write " + path + ": not a regular file");
    }
    int locked;
    do {
      locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat named;
    if (locked != 0) {
      Failure failure = Errno("lock", path);
      close(fd);
      return failure;
    }
    if (stat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
      return fd;
    close(fd);
  }
}

Result<std::string> ReadAll(int fd, const std::string& path) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Errno("read", path);
    if (got == 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

Status WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return Fail(strerror(put < 0 ? errno : ENOSPC));
    done += static_cast<size_t>(put);
  }
  return {};
}

// ext4 writes a file renamed over another out to disk at once, which costs
// more than all the rest of a merge; swapping the two names does not, and
// is as atomic. The old file, now at `temp`, goes. Where the file system
// cannot swap, or the name holds nothing to swap with, rename does.
bool Exchange(const std::string& temp, const std::string& path) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(),
                RENAME_EXCHANGE) != 0)
    return false;
  unlink(temp.c_str());
  return true;
}

Status Replace(const std::string& path, const std::string& text) {
  std::string temp = path + ".XXXXXX";
  Fd fd(mkstemp(temp.data()));
  if (fd.get() < 0) return Errno("create a temporary file beside", path);
  Status written = WriteAll(fd.get(), text);
  if (written && fchmod(fd.get(), 0644) != 0) written = Errno("chmod", temp);
  if (written && !Exchange(temp, path) &&
      rename(temp.c_str(), path.c_str()) != 0)
    written = Errno("rename over", path);
  if (!written) {
    unlink(temp.c_str());
    return written.Within("cannot write " + path);
  }
  return {};
}

}  // namespace

Status MergeIntoFile(const std::string& path, const Tracefile& run) {
  Result<int> opened = OpenLocked(path);
  if (!opened) return Fail(opened.error());
  // Closing the descriptor lets the next run in, after the rename.
  Fd held(*opened);
  Result<std::string> text = ReadAll(held.get(), path);
  if (!text) return Fail(text.error());
  Result<Tracefile> merged = Tracefile::Parse(*text);
  if (!merged) return merged.Within(path + " is not a tracefile to merge into");
  merged->Add(run);
  return Replace(path, merged->Format());
}

}  // namespace yhost
