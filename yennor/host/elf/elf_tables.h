// Where the ELF reader's bytes come from, a table at a time: the whole file
// in memory, or the file itself, read one table at a time so that a run
// does not read the image's debugging sections. Each table is asked for
// once its place has been checked against the file's size, and is read
// once however many headers name it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace yhost {

class ElfTables {
 public:
  explicit ElfTables(uint64_t file_size) : file_size_(file_size) {}
  virtual ~ElfTables() = default;

  uint64_t size() const { return file_size_; }

  bool Has(uint64_t offset, uint64_t size) const {
    return offset <= file_size_ && size <= file_size_ - offset;
  }

  bool Taken(uint64_t offset, uint64_t size) const {
    return taken_.count({offset, size}) != 0;
  }

  // The `size` bytes at `offset`, which Has(); they live as long as this.
  Result<std::string_view> Take(uint64_t offset, uint64_t size);

 protected:
  virtual Result<std::string_view> Load(uint64_t offset, uint64_t size) = 0;

 private:
  const uint64_t file_size_;
  std::map<std::pair<uint64_t, uint64_t>, std::string_view> taken_;
};

std::shared_ptr<ElfTables> TablesInMemory(std::string bytes);

// Reads through `fd` while the image is parsed; the tables read stay
// once the caller has closed it.
std::shared_ptr<ElfTables> TablesOnDisk(int fd, uint64_t size);

}  // namespace yhost
