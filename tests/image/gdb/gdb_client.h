// A debugger played by hand over the gdb server's socket, for tests that
// send what a stock gdb never would.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "elf/elf_image.h"

namespace yhost::testing {

// A packet framed by hand, so the test does not lean on the server's
// encoder.
inline std::string Framed(const std::string& payload) {
  unsigned sum = 0;
  for (unsigned char c : payload) sum += c;
  char tail[4];
  std::snprintf(tail, sizeof(tail), "#%02x", sum & 0xff);
  return "$" + payload + tail;
}

// The address of `symbol` (the entry when empty) in `image`, in hex.
inline std::string AddressIn(const std::string& image,
                             const std::string& symbol) {
  Result<ElfImage> elf = ElfImage::Read(image);
  EXPECT_TRUE(elf) << elf.error();
  if (!elf) return "0";
  uint64_t addr = elf->entry();
  if (!symbol.empty()) {
    const ElfSymbol* found = elf->FindSymbol(symbol);
    EXPECT_TRUE(found) << symbol;
    addr = found ? found->value : 0;
  }
  char text[24];
  std::snprintf(text, sizeof(text), "%llx",
                static_cast<unsigned long long>(addr));
  return text;
}

class Socket {
 public:
  explicit Socket(int port, uint32_t host = INADDR_LOOPBACK)
      : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(host);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)),
              0);
  }
  ~Socket() { close(fd_); }

  int local_port() const {
    sockaddr_in addr{};
    socklen_t size = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    return ntohs(addr.sin_port);
  }

  // As much of `bytes` as the socket takes without waiting.
  void SendWhatFits(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n =
          send(fd_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT);
      if (n <= 0) return;
      done += n;
    }
  }

  void Send(const std::string& bytes) {
    EXPECT_EQ(send(fd_, bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
  }

  // What one read gets, once something has come (within 10 s).
  std::string ReceiveOnce() {
    pollfd fds = {fd_, POLLIN, 0};
    if (poll(&fds, 1, 10000) <= 0) return "";
    char buffer[4096];
    ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, n) : "";
  }

  // Reads until `size` bytes have come, the peer closes, or 10 s pass.
  std::string Receive(size_t size) {
    std::string got;
    while (got.size() < size) {
      pollfd fds = {fd_, POLLIN, 0};
      if (poll(&fds, 1, 10000) <= 0) break;
      char buffer[4096];
      ssize_t n =
          recv(fd_, buffer, std::min(sizeof(buffer), size - got.size()), 0);
      if (n <= 0) break;
      got.append(buffer, n);
    }
    return got;
  }

  // Whether the peer hangs up within 10 s with nothing more to say.
  bool HungUp() {
    pollfd fds = {fd_, POLLIN, 0};
    if (poll(&fds, 1, 10000) <= 0) return false;
    char byte;
    ssize_t n = recv(fd_, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  int fd_;
};

}  // namespace yhost::testing
