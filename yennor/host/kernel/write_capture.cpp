#include "kernel/write_capture.h"

#include <bit>
#include <cstring>

namespace yhost {

bool WriteCapture::WriteAll(std::span<const UserWrite> writes) {
  if (!user_.WriteAll(writes)) return false;
  for (const UserWrite& write : writes) {
    if (write.size < sizeof(uint64_t)) continue;
    for (unsigned rest = info_.out_words; rest != 0; rest &= rest - 1) {
      const int i = std::countr_zero(rest);
      if (record_.fields[i] != write.addr) continue;
      std::memcpy(&record_.written[i], write.data, sizeof(uint64_t));
      record_.written_mask |= 1u << i;
    }
  }
  return true;
}

}  // namespace yhost
