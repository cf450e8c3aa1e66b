#include "kernel/init_types.h"

#include "yglobal.h"

namespace yhost {
namespace {

#define Y_INIT_TYPE(constant, type, slot, kind) \
  InitType{type, #constant, #slot, ObjectKind::k##kind},
constexpr InitType kInitTypes[] = {YENNOR_INIT_TYPES(Y_INIT_TYPE)};
#undef Y_INIT_TYPE

}  // namespace

std::span<const InitType> AllInitTypes() { return kInitTypes; }

std::vector<std::string_view> InitTypeNames() {
  std::vector<std::string_view> names;
  for (const InitType& entry : kInitTypes) names.push_back(entry.name());
  return names;
}

const InitType* FindInitType(uint64_t type) {
  for (const InitType& entry : kInitTypes) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

const InitType* FindInitTypeByName(std::string_view name) {
  for (const InitType& entry : kInitTypes) {
    if (entry.name() == name) return &entry;
  }
  return nullptr;
}

}  // namespace yhost
