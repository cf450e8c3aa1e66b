// The role of each record field, read from its YENNOR_CALLS entry: which
// fields are handles, what kind and rights those need, which are masks or
// text. RecordSpec<Y<Name>Req>::<field> describes one field, so a call
// handler checks a handle against the record's own declaration.
#pragma once

#include <cstdint>
#include <optional>

#include "kernel/object_kind.h"
#include "ycall.h"

namespace yhost {

// What a record field is, beyond its 8 bytes (see ycall.h).
enum class FieldRole : uint8_t {
  kValue,        // a plain value or pointer
  kHandle,       // a capability the call uses
  kNewHandle,    // where the call writes a new capability's handle
  kSentHandles,  // the handles a message carries away
  kPerms,        // a permission mask
  kText,         // the address of NUL-terminated text
  kAddress,      // where the call writes an address
};

struct FieldSpec {
  FieldRole role = FieldRole::kValue;
  // The kind of object the handles must name (kHandle, kSentHandles) or the
  // new one is (kNewHandle); nullopt for any kind.
  std::optional<ObjectKind> kind;
  y_perm_t rights = kYennorPerm_None;  // every bit must be held
};

// The kind names a YENNOR_CALLS field may give, Any among them.
namespace field_kinds {
inline constexpr std::optional<ObjectKind> Any = std::nullopt;
#define Y_FIELD_KIND(kind, short_name) \
  inline constexpr std::optional<ObjectKind> kind = ObjectKind::k##kind;
YENNOR_OBJECT_KINDS(Y_FIELD_KIND)
#undef Y_FIELD_KIND
}  // namespace field_kinds

constexpr FieldSpec MakeFieldSpec(FieldRole role = FieldRole::kValue,
                                  std::optional<ObjectKind> kind = std::nullopt,
                                  y_perm_t rights = kYennorPerm_None) {
  return FieldSpec{role, kind, rights};
}

// Y_FIELD_SPEC(role, kind, rights), each part optional from the right.
#define Y_SPEC_KIND(kind, ...) field_kinds::kind __VA_OPT__(, __VA_ARGS__)
#define Y_SPEC_ROLE(role, ...) \
  FieldRole::k##role __VA_OPT__(, Y_SPEC_KIND(__VA_ARGS__))
#define Y_FIELD_SPEC(...) MakeFieldSpec(__VA_OPT__(Y_SPEC_ROLE(__VA_ARGS__)))

template <typename Req>
struct RecordSpec;

#define Y_SPEC_MEMBER(type, name, ...) \
  static constexpr FieldSpec name = Y_FIELD_SPEC(__VA_ARGS__);
#define Y_RECORD_SPEC(call, doc, ...)               \
  template <>                                       \
  struct RecordSpec<Y##call##Req> {                 \
    Y_FOR_EACH(Y_SPEC_MEMBER, Y_EMPTY, __VA_ARGS__) \
  };
YENNOR_CALLS(Y_RECORD_SPEC)
#undef Y_RECORD_SPEC
#undef Y_SPEC_MEMBER

}  // namespace yhost
