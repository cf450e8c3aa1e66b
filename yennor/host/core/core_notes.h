// The PT_NOTE of a core file, as gdb reads one: the registers
// (NT_PRSTATUS, NT_FPREGSET), the process (NT_PRPSINFO), the signal's
// details (NT_SIGINFO), the auxiliary vector (NT_AUXV) and the mapped files
// (NT_FILE).
#pragma once

#include <sys/user.h>

#include <string>
#include <vector>

#include "target/target.h"

namespace yhost {

// The notes of `target`, stopped with `regs`, whose mappings the core
// holds are `maps`; `signal` is what ended it (0 for none).
std::string CoreNotes(Target& target, int signal, const user_regs_struct& regs,
                      const std::vector<ProcessMapping>& maps);

}  // namespace yhost
