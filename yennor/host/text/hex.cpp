#include "text/hex.h"

#include <cstdio>

namespace yhost {

std::string Hex(uint64_t value) {
  char text[19];  // "0x", 16 digits, NUL
  std::snprintf(text, sizeof(text), "0x%llx",
                static_cast<unsigned long long>(value));
  return text;
}

std::string BytesHex(std::string_view bytes, std::string_view separator) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * (2 + separator.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += separator;
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

std::string ByteHex(unsigned value) {
  const char byte = static_cast<char>(value & 0xff);
  return BytesHex({&byte, 1});
}

}  // namespace yhost
