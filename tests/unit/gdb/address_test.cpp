#include "gdb/address.h"

#include <gtest/gtest.h>

namespace yhost::gdb {
namespace {

TEST(ParseAddress, PortsLoopbackHostsAndThePipe) {
  const struct {
    const char* text;
    bool pipe;
    uint32_t host;
    uint16_t port;
  } cases[] = {
      {"1234", false, 0x7f000001, 1234},
      {"0", false, 0x7f000001, 0},
      {"65535", false, 0x7f000001, 65535},
      {":1234", false, 0x7f000001, 1234},
      {"localhost:1234", false, 0x7f000001, 1234},
      {"127.0.0.1:1234", false, 0x7f000001, 1234},
      {"127.1.2.3:0", false, 0x7f010203, 0},
      {"-", true, 0x7f000001, 0},
  };
  for (const auto& c : cases) {
    Result<Address> address = ParseAddress(c.text);
    ASSERT_TRUE(address) << c.text << ": " << address.error();
    EXPECT_EQ(address->pipe, c.pipe) << c.text;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
}

TEST(ParseAddress, OtherHostsAreRefusedWithTheReason) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"0.0.0.0:1234",
       "refused --gdb '0.0.0.0:1234': 0.0.0.0 is not a loopback address, and "
       "the gdb server gives full control of the image with no "
       "authentication"},
      {"192.168.1.5:1", "refused --gdb '192.168.1.5:1': 192.168.1.5 is not"},
      {"128.0.0.1:1", "refused --gdb '128.0.0.1:1': 128.0.0.1 is not"},
      {"example.org:1234", "bad --gdb 'example.org:1234' (HOST is localhost"},
      {"127.0.0.1.5:1", "bad --gdb '127.0.0.1.5:1' (HOST is localhost"},
      {"[::1]:1234", "bad --gdb '[::1]:1234' (the gdb server listens on IPv4"},
      {"65536", "bad --gdb '65536' ([HOST:]PORT, a TCP port from 0 to 65535"},
      {"", "bad --gdb '' ("},
      {"127.0.0.1:", "bad --gdb '127.0.0.1:' ("},
      {"127.0.0.1", "bad --gdb '127.0.0.1' ("},
      {"-1", "bad --gdb '-1' ("},
      {"+1", "bad --gdb '+1' ("},
      {"123456", "bad --gdb '123456' ("},
  };
  for (const auto& c : cases) {
    Result<Address> address = ParseAddress(c.text);
    ASSERT_FALSE(address) << c.text;
    EXPECT_TRUE(address.error().starts_with(c.error))
        << c.text << ": " << address.error();
  }
}

}  // namespace
}  // namespace yhost::gdb
