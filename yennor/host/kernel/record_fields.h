// The fields of a serviced call's record, read through the call table: one
// decoder for every printer of a call (the trace line, the report).
#pragma once

#include <cstdint>
#include <optional>

#include "kernel/call_table.h"
#include "kernel/kernel.h"

namespace yhost {

// One field as the call saw it: its place in the table, the value the
// image passed, and what the call wrote back through it, if it did.
struct RecordField {
  const CallField* field;
  uint64_t value;
  std::optional<uint64_t> written;
};

struct RecordFields {
  int count = 0;
  RecordField fields[kMaxCallFields];

  const RecordField* begin() const { return fields; }
  const RecordField* end() const { return fields + count; }
};

// The fields of `record`; nullopt when the call is unknown or its record
// could not be read.
std::optional<RecordFields> RecordFieldsOf(const CallRecord& record);

}  // namespace yhost
