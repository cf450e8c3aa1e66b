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

// Unmaps [vdso] and its data pages ([vvar] and the like), as `maps` lists
// them, through `calls`; a failure must end the run.
Status UnmapVdso(StartCalls& calls, const std::vector<ProcessMapping>& maps);

}  // namespace yhost
