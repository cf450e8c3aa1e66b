// The init message types as the stand-in knows them, expanded from the
// interface's YENNOR_INIT_TYPES: the default init set, the kinds granted
// for known types, the slots read at exit and the names the trace prints.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/object_kind.h"

namespace yhost {

struct InitType {
  uint64_t type;
  std::string_view constant;  // "kInitSelfProc"
  std::string_view slot;      // "gSelfProcCap", the image's global
  ObjectKind kind;            // what the capability of this type names

  // The name the command line and the trace use: the constant's without
  // its k ("InitSelfProc").
  std::string_view name() const { return constant.substr(1); }
};

// Every type, in table order.
std::span<const InitType> AllInitTypes();

// The name() of every type, in table order.
std::vector<std::string_view> InitTypeNames();

// The entry for `type`, or null for a type no slot is kept for.
const InitType* FindInitType(uint64_t type);

// The entry whose name() is `name` ("InitSelfVmas"), or null.
const InitType* FindInitTypeByName(std::string_view name);

}  // namespace yhost
