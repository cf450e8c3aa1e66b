// The kernel model's view of the image's memory. The tracer implements it
// over ptrace; unit tests implement it over a plain buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace yhost {

// One run of bytes to write back to the image.
struct UserWrite {
  uint64_t addr;
  const void* data;
  uint64_t size;
};

class UserSpace {
 public:
  virtual ~UserSpace() = default;

  // Copies `size` bytes at `addr` into `out`; false, with `out` unspecified,
  // when any of them cannot be read.
  virtual bool Read(uint64_t addr, void* out, uint64_t size) = 0;

  // Writes every run, or none of them: on false the image's memory is as it
  // was before the call. Batched so that a call's results cost one write.
  virtual bool WriteAll(std::span<const UserWrite> writes) = 0;

  // The NUL-terminated text at `addr`, without its NUL; nullopt when no NUL
  // is readable within `max_size` bytes.
  virtual std::optional<std::string> ReadString(uint64_t addr,
                                                uint64_t max_size) = 0;

  // Maps `size` bytes (a multiple of the page size) of fresh zeroed
  // read-write memory into the image: its address, or why there is none.
  virtual Result<uint64_t> Map(uint64_t size) = 0;
};

}  // namespace yhost
