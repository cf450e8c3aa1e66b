#include "kernel/object_kind.h"

namespace yhost {
namespace {

struct KindInfo {
  ObjectKind kind;
  std::string_view name;
};

#define Y_KIND_INFO(kind, short_name) KindInfo{ObjectKind::k##kind, short_name},
constexpr KindInfo kKinds[] = {YENNOR_OBJECT_KINDS(Y_KIND_INFO)};
#undef Y_KIND_INFO

#define Y_KIND(kind, short_name) ObjectKind::k##kind,
constexpr ObjectKind kAllKinds[] = {YENNOR_OBJECT_KINDS(Y_KIND)};
#undef Y_KIND

}  // namespace

std::span<const ObjectKind> AllObjectKinds() { return kAllKinds; }

std::string_view KindName(ObjectKind kind) {
  return kKinds[static_cast<size_t>(kind)].name;
}

std::vector<std::string_view> KindNames() {
  std::vector<std::string_view> names;
  for (const KindInfo& info : kKinds) names.push_back(info.name);
  return names;
}

std::optional<ObjectKind> FindKind(std::string_view name) {
  for (const KindInfo& info : kKinds) {
    if (info.name == name) return info.kind;
  }
  return std::nullopt;
}

}  // namespace yhost
