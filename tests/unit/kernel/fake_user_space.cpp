#include "fake_user_space.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace yhost {

bool FakeUserSpace::Inside(uint64_t addr, uint64_t size) const {
  return addr >= kBase && addr - kBase <= memory_.size() &&
         size <= memory_.size() - (addr - kBase);
}

bool FakeUserSpace::Writable(uint64_t addr, uint64_t size) const {
  const bool overlaps_read_only =
      size != 0 && addr < read_only_end_ && addr + size > read_only_begin_;
  return Inside(addr, size) && !overlaps_read_only;
}

bool FakeUserSpace::Read(uint64_t addr, void* out, uint64_t size) {
  ++reads_;
  if (!Inside(addr, size)) return false;
  if (size != 0) std::memcpy(out, memory_.data() + (addr - kBase), size);
  return true;
}

bool FakeUserSpace::WriteAll(std::span<const UserWrite> writes) {
  ++write_alls_;
  for (const UserWrite& write : writes) {
    if (!Writable(write.addr, write.size)) return false;
  }
  for (const UserWrite& write : writes) {
    if (write.size == 0) continue;
    std::memcpy(memory_.data() + (write.addr - kBase), write.data, write.size);
  }
  return true;
}

std::optional<std::string> FakeUserSpace::ReadString(uint64_t addr,
                                                     uint64_t max_size) {
  if (!Inside(addr, 0)) return std::nullopt;
  const uint64_t offset = addr - kBase;
  const uint64_t limit = std::min(max_size, memory_.size() - offset);
  const auto* begin = reinterpret_cast<const char*>(memory_.data() + offset);
  const void* nul = std::memchr(begin, '\0', limit);
  if (nul == nullptr) return std::nullopt;
  return std::string(begin, static_cast<const char*>(nul));
}

Result<uint64_t> FakeUserSpace::Map(uint64_t size) {
  if (fail_maps_) return Fail("maps fail");
  mapped_sizes_.push_back(size);
  const uint64_t addr = next_map_;
  next_map_ += size;
  return addr;
}

void FakeUserSpace::Poke(uint64_t addr, const void* data, uint64_t size) {
  assert(Inside(addr, size));
  std::memcpy(memory_.data() + (addr - kBase), data, size);
}

void FakeUserSpace::Peek(uint64_t addr, void* out, uint64_t size) const {
  assert(Inside(addr, size));
  std::memcpy(out, memory_.data() + (addr - kBase), size);
}

void FakeUserSpace::MakeReadOnly(uint64_t addr, uint64_t size) {
  read_only_begin_ = addr;
  read_only_end_ = addr + size;
}

}  // namespace yhost
