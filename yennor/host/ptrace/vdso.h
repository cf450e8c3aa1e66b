// The vDSO: pages Linux maps into every process, code and the data it reads,
// from which the real time (and the CPU) can be had without a system call.
// The Yennor kernel maps nothing of the kind, so they go before the image's
// first instruction.
#pragma once

#include <vector>

#include "base/result.h"
#include "ptrace/process_maps.h"
#include "ptrace/start_calls.h"

namespace yhost {

// Queues in `calls` the unmapping of [vdso] and its data pages ([vvar] and
// the like), as `maps` lists them; Linux refusing one ends the run.
void UnmapVdso(StartCalls& calls, const std::vector<ProcessMapping>& maps);

}  // namespace yhost
