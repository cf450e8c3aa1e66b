// One-line renderings of kernel calls for --trace, read from the call table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/kernel.h"

namespace yhost {

// `name(field=value, ...) = result NAME`: pointers and masks in hex, other
// values in decimal, YDebug's text quoted. A call with no readable record
// shows its rsi; an exit shows no result; a deadlocked receive shows "= ?".
std::string FormatCall(const CallRecord& record);

}  // namespace yhost
