#include "kernel/permissions.h"

#include <bit>
#include <map>

#include "text/hex.h"
#include "ytypes.h"

namespace yhost {
namespace {

// The names of each bit, in table order.
const std::map<uint64_t, std::string>& BitNames() {
  static const std::map<uint64_t, std::string> names = [] {
    std::map<uint64_t, std::string> out;
#define Y_PERMISSION_NAME(name, bit) \
  out[bit] += (out[bit].empty() ? "" : "/") + std::string(#name);
    YENNOR_PERMISSIONS(Y_PERMISSION_NAME)
#undef Y_PERMISSION_NAME
    return out;
  }();
  return names;
}

// The bits of `mask` by name, low bits first, the unnamed ones in hex.
std::string Names(uint64_t mask) {
  std::string out;
  uint64_t unnamed = mask;
  for (const auto& [bit, name] : BitNames()) {
    if ((mask & bit) == 0) continue;
    out += (out.empty() ? "" : "|") + name;
    unnamed &= ~bit;
  }
  if (unnamed != 0) out += (out.empty() ? "" : "|") + Hex(unnamed);
  return out;
}

}  // namespace

std::string PermissionNames(uint64_t mask) {
  if (mask == kYennorPerm_None) return "None";
  if (mask == kYennorPerm_All) return "All";
  if (std::popcount(mask) > 32) return "~" + Names(~mask);
  return Names(mask);
}

}  // namespace yhost
