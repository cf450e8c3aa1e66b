// One entry per kernel call the image may make: number, name, description
// and record layout with each field's role, generated from the same
// YENNOR_CALLS list as the image's wrappers. Dispatch, the rights checks,
// --trace decoding and the report all read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/field_spec.h"

namespace yhost {

inline constexpr int kMaxCallFields = 5;

struct CallField {
  std::string_view name;
  bool is_pointer;
  // A pointer to one 64-bit word the call may write back (a handle, an
  // address, a count), shown after the call.
  bool is_out_word;
  FieldSpec spec;
};

struct CallInfo {
  uint64_t number;
  std::string_view name;  // the wrapper's name, e.g. "YPortPoll"
  std::string_view doc;   // one line: what the call does
  uint64_t record_size;   // bytes; every field is 8
  int field_count;
  CallField fields[kMaxCallFields];
  // An error code the call returns as one of its answers, not as a
  // failure: a poll's EMPTY says the port is drained. OK when it has none.
  uint64_t answer;
  // Bit i is set when fields[i].is_out_word.
  uint8_t out_words = 0;
};

// One number of the full table, declared record or not.
struct CallNumber {
  uint64_t number;
  std::string_view constant;    // "kYennorThreadCreate"
  std::string_view call_class;  // "process", "memory", "port", "cap", "debug"

  // The name the command line takes: the constant's without its kYennor
  // ("ThreadCreate").
  std::string_view name() const { return constant.substr(7); }
};

// Every entry, in YENNOR_CALLS order.
std::span<const CallInfo> AllCalls();

// Every number of the full table, in YENNOR_CALL_NUMBERS order.
std::span<const CallNumber> AllCallNumbers();

// The name() of every number, in table order.
std::vector<std::string_view> CallNames();

// Every call_class, once each, in the order the table first gives it.
std::vector<std::string_view> CallClasses();

// The entry for `number`, or null for a number no record is declared for.
const CallInfo* FindCall(uint64_t number);

// The name of a call number from the full table (declared records or not),
// e.g. "kYennorThreadCreate"; null for a number outside the table.
const char* CallNumberName(uint64_t number);

// The number of the call named `name` in the full table, with or without
// its Y prefix ("YPortPoll", "PortPoll", "ThreadCreate"); nullopt for a
// name the table does not have.
std::optional<uint64_t> CallNumberByName(std::string_view name);

// The name a call number is printed with: the wrapper's for a declared
// call ("YPortPoll"), the constant's for another number of the table
// ("kYennorThreadCreate"); nullopt for a number outside it.
std::optional<std::string_view> CallName(uint64_t number);

// CallName, or "call 0x1234" for a number outside the table.
std::string CallLabel(uint64_t number);

}  // namespace yhost
