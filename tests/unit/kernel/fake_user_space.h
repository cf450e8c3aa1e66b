// UserSpace over a plain byte buffer at a fake base address: anything outside
// the buffer cannot be read or written, and a read-only range can be set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/user_space.h"

namespace yhost {

class FakeUserSpace : public UserSpace {
 public:
  static constexpr uint64_t kBase = 0x100000;
  static constexpr uint64_t kMapBase = 0x7f0000000000;

  explicit FakeUserSpace(uint64_t size) : memory_(size) {}

  bool Read(uint64_t addr, void* out, uint64_t size) override;
  bool WriteAll(std::span<const UserWrite> writes) override;
  std::optional<std::string> ReadString(uint64_t addr,
                                        uint64_t max_size) override;
  Result<uint64_t> Map(uint64_t size) override;

  // Direct access for tests; the range must lie inside the buffer.
  void Poke(uint64_t addr, const void* data, uint64_t size);
  void Peek(uint64_t addr, void* out, uint64_t size) const;

  // Writes into [addr, addr + size) fail from now on.
  void MakeReadOnly(uint64_t addr, uint64_t size);
  // Map fails from now on.
  void FailMaps() { fail_maps_ = true; }

  int reads() const { return reads_; }
  int write_alls() const { return write_alls_; }
  const std::vector<uint64_t>& mapped_sizes() const { return mapped_sizes_; }

 private:
  bool Inside(uint64_t addr, uint64_t size) const;
  bool Writable(uint64_t addr, uint64_t size) const;

  std::vector<uint8_t> memory_;
  uint64_t read_only_begin_ = 0;
  uint64_t read_only_end_ = 0;
  bool fail_maps_ = false;
  uint64_t next_map_ = kMapBase;
  std::vector<uint64_t> mapped_sizes_;
  int reads_ = 0;
  int write_alls_ = 0;
};

}  // namespace yhost
