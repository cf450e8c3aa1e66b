// The kinds of kernel object, expanded from the interface's
// YENNOR_OBJECT_KINDS, with the short names the command line and the trace
// use ("proc", "vmas", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ytypes.h"

namespace yhost {

#define Y_OBJECT_KIND_ENUMERATOR(kind, short_name) k##kind,
enum class ObjectKind : uint8_t {
  YENNOR_OBJECT_KINDS(Y_OBJECT_KIND_ENUMERATOR)
};
#undef Y_OBJECT_KIND_ENUMERATOR

// Every kind, in table order.
std::span<const ObjectKind> AllObjectKinds();

// "proc" for kProcess, and so on.
std::string_view KindName(ObjectKind kind);

// The short name of every kind, in table order.
std::vector<std::string_view> KindNames();

// The kind whose short name is `name`, or nullopt.
std::optional<ObjectKind> FindKind(std::string_view name);

}  // namespace yhost
