// Where the gdb server is reached, as --gdb gives it: a TCP port on a
// loopback address, or gdb's pipe. Pure: text in, an address out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace yhost::gdb {

struct Address {
  bool pipe = false;            // standard input and output
  uint32_t host = 0x7f00'0001;  // IPv4 in host order: 127.0.0.1
  uint16_t port = 0;            // 0: a free one
};

// PORT, :PORT, HOST:PORT with HOST localhost or in 127.0.0.0/8, or "-" for
// the pipe. Any other host is refused: the server gives full control of
// the image to whoever connects, and asks no one who they are.
Result<Address> ParseAddress(std::string_view text);

// "127.0.0.1".
std::string HostText(uint32_t host);

}  // namespace yhost::gdb
