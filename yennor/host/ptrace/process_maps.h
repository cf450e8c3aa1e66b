// A live process's mappings as /proc/PID/maps lists them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "target/mapping.h"

namespace yhost {

// One line of the list, without its newline; nullopt when it is not one.
std::optional<ProcessMapping> ParseMapsLine(std::string_view line);

// The mappings of `pid` in address order, or why the list cannot be read.
// Lines that do not parse are left out.
Result<std::vector<ProcessMapping>> ReadProcessMaps(pid_t pid);

}  // namespace yhost
