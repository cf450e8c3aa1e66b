// Permission masks by the names of the interface's YENNOR_PERMISSIONS.
#pragma once

#include <cstdint>
#include <string>

namespace yhost {

// "Read|Write"; "~Write" for a mask with more bits set than clear (all but
// Write); "None" and "All"; bits no permission names in hex ("Read|0x4"). A
// bit two permissions share (they mean different rights on different kinds
// of object) shows both names: "SpawnProcess/Lock".
std::string PermissionNames(uint64_t mask);

}  // namespace yhost
