// Numbers in hex as the stand-in prints them everywhere: "0x1f".
#pragma once

#include <cstdint>
#include <string>

namespace yhost {

std::string Hex(uint64_t value);

}  // namespace yhost
