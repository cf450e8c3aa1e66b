#include "tracer/interrupt.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "tracer/tracer.h"

namespace yhost {
namespace {

std::atomic<int> gTargetPidfd{-1};
std::atomic<int> gInterruptSignal{0};

void SignalTarget(int signal) {
  int pidfd = gTargetPidfd.load();
  if (pidfd >= 0) syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

}  // namespace

// The first interrupt stops the image, so that the tracer, which waits on
// it, can say where it stood before it ends the run; a second one kills it
// outright.
void InterruptRun(int signal) {
  const bool again = gInterruptSignal.exchange(signal) != 0;
  SignalTarget(again ? SIGKILL : SIGSTOP);
}

void SetInterruptTarget(int pidfd) {
  gTargetPidfd.store(pidfd);
  if (gInterruptSignal.load() != 0) SignalTarget(SIGKILL);
}

int InterruptSignal() { return gInterruptSignal.load(); }

}  // namespace yhost
