// One-line renderings of kernel calls for --trace, read from the call table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.h"

namespace yhost {

// The code named `name`, e.g. 4096 for "CAP_NOT_FOUND"; nullopt for a name
// that is no code's.
std::optional<uint64_t> ErrorCodeByName(std::string_view name);

// The name of every code but OK, in code order: the errors a call can
// return.
std::vector<std::string_view> ErrorNames();

// Bytes of a string or payload a trace line shows per field by default.
inline constexpr size_t kDefaultStringLimit = 32;

// `name(field=value, ...) = result NAME`: pointers in hex, other values in
// decimal, a handle with the kind its call needs ("1<port>"), a permission
// mask by its names, YDebug's text quoted, and after an out-pointer what
// the call wrote there ("0x7000 -> [9]"). A call with no readable record
// shows its rsi; an exit shows no result; a deadlocked receive shows "= ?";
// an injected result ends in "(INJECTED)". Text and message bytes past
// `string_limit` are cut, ending in "...".
std::string FormatCall(const CallRecord& record,
                       size_t string_limit = kDefaultStringLimit);

}  // namespace yhost
