#include "tracer/interrupt.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "tracer/tracer.h"

namespace yhost {
namespace {

std::atomic<int> gTargetPidfd{-1};
std::atomic<int> gInterruptSignal{0};
std::atomic<int> gInterruptFd{-1};

void SignalTarget(int signal) {
  int pidfd = gTargetPidfd.load();
  if (pidfd >= 0) syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

// Async-signal-safe. A full count is readable all the same.
void WakeInterruptFd() {
  int fd = gInterruptFd.load();
  uint64_t one = 1;
  if (fd >= 0) {
    ssize_t ignored = write(fd, &one, sizeof(one));
    (void)ignored;
  }
}

}  // namespace

// The first interrupt stops the image, so that the tracer, which waits on
// it, can say where it stood before it ends the run; a second one kills it
// outright.
void InterruptRun(int signal) {
  const bool again = gInterruptSignal.exchange(signal) != 0;
  SignalTarget(again ? SIGKILL : SIGSTOP);
  WakeInterruptFd();
}

void SetInterruptTarget(int pidfd) {
  gTargetPidfd.store(pidfd);
  if (gInterruptSignal.load() != 0) SignalTarget(SIGKILL);
}

int InterruptSignal() { return gInterruptSignal.load(); }

int InterruptFd() {
  if (gInterruptFd.load() < 0) {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int none = -1;
    if (fd >= 0 && !gInterruptFd.compare_exchange_strong(none, fd)) close(fd);
    // An interrupt that came before the descriptor was there.
    if (InterruptSignal() != 0) WakeInterruptFd();
  }
  return gInterruptFd.load();
}

}  // namespace yhost
