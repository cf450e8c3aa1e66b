#include "kernel/write_capture.h"

#include <cstring>

namespace yhost {

bool WriteCapture::WriteAll(std::span<const UserWrite> writes) {
  if (!user_.WriteAll(writes)) return false;
  for (const UserWrite& write : writes) {
    if (write.size < sizeof(uint64_t)) continue;
    for (int i = 0; i < info_.field_count; ++i) {
      if (!info_.fields[i].is_out_word || record_.fields[i] != write.addr)
        continue;
      std::memcpy(&record_.written[i], write.data, sizeof(uint64_t));
      record_.written_mask |= 1u << i;
    }
  }
  return true;
}

}  // namespace yhost
