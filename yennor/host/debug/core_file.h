// An ELF core file of the stopped image, as gdb reads one: its mappings as
// PT_LOAD segments and a PT_NOTE with its registers, process, auxiliary
// vector, mapped files and signal (see core_notes.h).
#pragma once

#include <sys/types.h>

#include <string>

namespace yhost {

// Writes the core of `pid`, which must be stopped under our ptrace, to
// `path`; `signal` is what ended it (0 for none). Returns what went wrong,
// or an empty string.
std::string WriteCore(pid_t pid, int signal, const std::string& path);

}  // namespace yhost
