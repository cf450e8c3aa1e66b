// --scenario FILE: a JSON document with the members of a report that decide
// a run, so that a report is itself a scenario file and replays its run.
#pragma once

#include <string_view>

#include "base/result.h"
#include "run/options.h"

namespace yhost {

// Sets what the document decides: the init messages ("scenario", as a
// report writes them, required), the injections ("injections"), the time
// limit ("timeout_seconds", unless --timeout was given) and instruction
// counting ("count_instructions", on when either asks). Other members, the
// report's results among them, are ignored. A failure names the member.
Status ApplyScenarioFile(std::string_view text, RunOptions* options);

// Reads options->scenario_path, "-" for standard input, and applies it.
Status ReadScenarioFile(RunOptions* options);

}  // namespace yhost
