#include "elf/elf_tables.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace yhost {

Result<std::string_view> ElfTables::Take(uint64_t offset, uint64_t size) {
  auto known = taken_.find({offset, size});
  if (known != taken_.end()) return known->second;
  std::string_view table = YHOST_TRY(Load(offset, size));
  taken_.emplace(std::make_pair(offset, size), table);
  return table;
}

namespace {

class FileInMemory : public ElfTables {
 public:
  explicit FileInMemory(std::string bytes)
      : ElfTables(bytes.size()), bytes_(std::move(bytes)) {}

 private:
  Result<std::string_view> Load(uint64_t offset, uint64_t size) override {
    return std::string_view(bytes_).substr(offset, size);
  }

  const std::string bytes_;
};

class FileOnDisk : public ElfTables {
 public:
  FileOnDisk(int fd, uint64_t size) : ElfTables(size), fd_(fd) {}

 private:
  Result<std::string_view> Load(uint64_t offset, uint64_t size) override {
    std::string& table = tables_.emplace_back(size, '\0');
    size_t done = 0;
    while (done < size) {
      ssize_t got = pread(fd_, table.data() + done, size - done, offset + done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Fail(std::string("cannot read: ") + strerror(errno));
      if (got == 0) return Fail("cut short while being read");
      done += got;
    }
    return std::string_view(table);
  }

  const int fd_;
  std::deque<std::string> tables_;  // a deque keeps each in place
};

}  // namespace

std::shared_ptr<ElfTables> TablesInMemory(std::string bytes) {
  return std::make_shared<FileInMemory>(std::move(bytes));
}

std::shared_ptr<ElfTables> TablesOnDisk(int fd, uint64_t size) {
  return std::make_shared<FileOnDisk>(fd, size);
}

}  // namespace yhost
