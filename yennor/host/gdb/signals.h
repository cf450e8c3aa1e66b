// gdb numbers signals its own way; Linux's numbers differ for some.
#pragma once

namespace yhost::gdb {

// gdb's number for a Linux signal, and back (0 when it has none).
int GdbSignal(int linux_signal);
int LinuxSignal(int gdb_signal);

// What Linux does with a signal sent to a process that has no handler for
// it, as the image never has: drop it, stop the process, or end it.
enum class SignalDefault { kIgnore, kStop, kEnd };
SignalDefault DefaultAction(int linux_signal);

}  // namespace yhost::gdb
