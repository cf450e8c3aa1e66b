#include "gdb/signals.h"

#include <signal.h>

namespace yhost::gdb {
namespace {

struct Pair {
  int linux_signal;
  int gdb_signal;
};

// gdb's numbers 1 to 15 are the traditional ones, which Linux shares but
// for SIGBUS (and gdb's SIGEMT); SIGSYS is 12 in gdb. From 16 on gdb has an
// order of its own.
constexpr Pair kSignals[] = {
    {SIGHUP, 1},     {SIGINT, 2},   {SIGQUIT, 3},   {SIGILL, 4},
    {SIGTRAP, 5},    {SIGABRT, 6},  {SIGFPE, 8},    {SIGKILL, 9},
    {SIGBUS, 10},    {SIGSEGV, 11}, {SIGSYS, 12},   {SIGPIPE, 13},
    {SIGALRM, 14},   {SIGTERM, 15}, {SIGURG, 16},   {SIGSTOP, 17},
    {SIGTSTP, 18},   {SIGCONT, 19}, {SIGCHLD, 20},  {SIGTTIN, 21},
    {SIGTTOU, 22},   {SIGIO, 23},   {SIGXCPU, 24},  {SIGXFSZ, 25},
    {SIGVTALRM, 26}, {SIGPROF, 27}, {SIGWINCH, 28}, {SIGUSR1, 30},
    {SIGUSR2, 31},   {SIGPWR, 32},
};

// gdb's "unknown signal".
constexpr int kGdbUnknown = 143;

}  // namespace

int GdbSignal(int linux_signal) {
  for (const Pair& p : kSignals)
    if (p.linux_signal == linux_signal) return p.gdb_signal;
  return kGdbUnknown;
}

int LinuxSignal(int gdb_signal) {
  for (const Pair& p : kSignals)
    if (p.gdb_signal == gdb_signal) return p.linux_signal;
  return 0;
}

SignalDefault DefaultAction(int linux_signal) {
  switch (linux_signal) {
    case SIGCHLD:
    case SIGCONT:  // continuing a process that runs changes nothing
    case SIGURG:
    case SIGWINCH:
      return SignalDefault::kIgnore;
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return SignalDefault::kStop;
    default:
      return SignalDefault::kEnd;
  }
}

}  // namespace yhost::gdb
