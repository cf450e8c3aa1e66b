#include "text/hex.h"

#include <cstdio>

namespace yhost {

std::string Hex(uint64_t value) {
  char text[19];  // "0x", 16 digits, NUL
  std::snprintf(text, sizeof(text), "0x%llx",
                static_cast<unsigned long long>(value));
  return text;
}

}  // namespace yhost
