#include "gdb/refusal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace yhost::gdb {

void RefuseConnection(int listen_fd, const char* what, const char* why) {
  sockaddr_in peer{};
  socklen_t size = sizeof(peer);
  int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &size,
                   SOCK_CLOEXEC);
  if (fd < 0) return;
  std::fprintf(stderr, "yennor-run: gdb: refused %s from port %d: %s\n", what,
               ntohs(peer.sin_port), why);
  close(fd);
}

LateRefuser::LateRefuser(int listen_fd)
    : listen_fd_(listen_fd),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_(&LateRefuser::Refuse, this) {}

LateRefuser::~LateRefuser() {
  uint64_t one = 1;
  ssize_t ignored = write(wake_fd_, &one, sizeof(one));
  (void)ignored;
  thread_.join();
  if (wake_fd_ >= 0) close(wake_fd_);
}

void LateRefuser::Refuse() {
  for (;;) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[0].revents & POLLIN)) return;
    if (fds[1].revents & POLLIN)
      RefuseConnection(listen_fd_, "a connection",
                       "the debugger has let the image go, which runs on "
                       "without one");
  }
}

}  // namespace yhost::gdb
