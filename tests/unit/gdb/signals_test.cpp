// gdb's signal numbers against Linux's, and what Linux does by default
// with a signal the image gets.
#include "gdb/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace yhost::gdb {
namespace {

// Where the two numberings part: a wrong pair here reaches gdb as the
// wrong signal, in a stop reply or a `C`.
TEST(Signals, GdbNumbersWhereTheyDifferFromLinux) {
  const std::pair<int, int> pairs[] = {
      {SIGBUS, 10},  {SIGSYS, 12},  {SIGURG, 16},   {SIGSTOP, 17},
      {SIGTSTP, 18}, {SIGCONT, 19}, {SIGCHLD, 20},  {SIGIO, 23},
      {SIGUSR1, 30}, {SIGUSR2, 31}, {SIGWINCH, 28}, {SIGPWR, 32},
  };
  for (auto [linux_signal, gdb_signal] : pairs) {
    EXPECT_EQ(GdbSignal(linux_signal), gdb_signal) << linux_signal;
    EXPECT_EQ(LinuxSignal(gdb_signal), linux_signal) << gdb_signal;
  }
}

// A gdb number that names a Linux signal is the one that signal is given:
// no signal is listed twice.
TEST(Signals, EveryMappedNumberReadsBack) {
  for (int gdb_signal = 1; gdb_signal < 64; ++gdb_signal) {
    const int linux_signal = LinuxSignal(gdb_signal);
    if (linux_signal != 0)
      EXPECT_EQ(GdbSignal(linux_signal), gdb_signal) << gdb_signal;
  }
  EXPECT_EQ(LinuxSignal(7), 0) << "gdb's SIGEMT, which Linux lacks";
}

}  // namespace
}  // namespace yhost::gdb
