// A copy of a traced child, made by a fork injected into it: the ptrace
// half of the fork server.
#pragma once

#include <sys/types.h>
#include <sys/user.h>

#include "base/result.h"
#include "ptrace/traced_child.h"

namespace yhost {

// Forks `tmpl`, stopped before its first instruction with `start` as its
// registers, and returns the copy's pid once the copy is stopped before its
// first instruction too, with the same registers and memory: traced from
// its birth with the template's tracer options (EXITKILL among them), a
// child of the stand-in's, not of the template's. The template is left as
// it was. A copy that could not be set up is killed and reaped.
Result<pid_t> ForkStoppedCopy(TracedChild& tmpl, const user_regs_struct& start);

}  // namespace yhost
