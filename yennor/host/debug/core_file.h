// An ELF core file of the stopped image, as gdb reads one: its mappings as
// PT_LOAD segments and a PT_NOTE with its registers (NT_PRSTATUS,
// NT_FPREGSET), process (NT_PRPSINFO), auxiliary vector (NT_AUXV), mapped
// files (NT_FILE) and the signal's details (NT_SIGINFO).
#pragma once

#include <sys/types.h>

#include <string>

namespace yhost {

// Writes the core of `pid`, which must be stopped under our ptrace, to
// `path`; `signal` is what ended it (0 for none). Returns what went wrong,
// or an empty string.
std::string WriteCore(pid_t pid, int signal, const std::string& path);

}  // namespace yhost
