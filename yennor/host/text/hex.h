// Numbers in hex as the stand-in prints them everywhere: "0x1f".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace yhost {

std::string Hex(uint64_t value);

// Bytes as the wire and the report write them: two lower-case digits
// each, "007fff", with `separator` between two bytes.
std::string BytesHex(std::string_view bytes, std::string_view separator = "");

// The low byte of `value` as two digits: "05" for 5.
std::string ByteHex(unsigned value);

}  // namespace yhost
