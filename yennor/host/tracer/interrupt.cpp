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

void KillTarget() {
  int pidfd = gTargetPidfd.load();
  if (pidfd >= 0) syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

}  // namespace

void InterruptRun(int signal) {
  gInterruptSignal.store(signal);
  KillTarget();
}

void SetInterruptTarget(int pidfd) {
  gTargetPidfd.store(pidfd);
  if (gInterruptSignal.load() != 0) KillTarget();
}

int InterruptSignal() { return gInterruptSignal.load(); }

}  // namespace yhost
