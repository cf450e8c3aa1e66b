// The names a value may take, written out for a message that refuses
// another: "proc, vmas or port".
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace yhost {

// The names in order, separated by commas, the last two by "or".
std::string OneOf(std::span<const std::string_view> names);

}  // namespace yhost
