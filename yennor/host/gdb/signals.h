// gdb numbers signals its own way; Linux's numbers differ for some.
#pragma once

namespace yhost::gdb {

// gdb's number for a Linux signal, and back (0 when it has none).
int GdbSignal(int linux_signal);
int LinuxSignal(int gdb_signal);

}  // namespace yhost::gdb
