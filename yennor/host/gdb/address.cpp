#include "gdb/address.h"

#include <arpa/inet.h>

#include <optional>

namespace yhost::gdb {
namespace {

constexpr uint32_t kLoopbackNet = 0x7f00'0000;  // 127.0.0.0/8

std::optional<uint16_t> Port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  return static_cast<uint16_t>(port);
}

Failure Bad(std::string_view text, const std::string& why) {
  return Fail("bad --gdb '" + std::string(text) + "' (" + why + ")");
}

}  // namespace

Result<Address> ParseAddress(std::string_view text) {
  if (text == "-") return Address{.pipe = true};
  const size_t colon = text.rfind(':');
  const std::string_view port_text =
      colon == std::string_view::npos ? text : text.substr(colon + 1);
  std::optional<uint16_t> port = Port(port_text);
  if (!port)
    return Bad(text,
               "[HOST:]PORT, a TCP port from 0 to 65535 with 0 for a free one, "
               "or - for gdb's pipe");
  Address address{.port = *port};
  if (colon == std::string_view::npos || colon == 0) return address;
  const std::string host(text.substr(0, colon));
  if (host == "localhost") return address;
  in_addr parsed;
  if (host.find(':') != std::string::npos || host.starts_with('['))
    return Bad(
        text,
        "the gdb server listens on IPv4 loopback addresses only, such as "
        "127.0.0.1");
  if (inet_pton(AF_INET, host.c_str(), &parsed) != 1)
    return Bad(text, "HOST is localhost or an IPv4 address in 127.0.0.0/8");
  address.host = ntohl(parsed.s_addr);
  if ((address.host & 0xff00'0000) != kLoopbackNet)
    return Fail("refused --gdb '" + std::string(text) + "': " + host +
                " is not a loopback address, and the gdb server gives full "
                "control of the image with no authentication");
  return address;
}

std::string HostText(uint32_t host) {
  in_addr addr{.s_addr = htonl(host)};
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &addr, text, sizeof(text));
  return text;
}

}  // namespace yhost::gdb
