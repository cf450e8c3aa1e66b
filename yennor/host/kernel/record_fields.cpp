#include "kernel/record_fields.h"

namespace yhost {

std::optional<RecordFields> RecordFieldsOf(const CallRecord& record) {
  const CallInfo* info = FindCall(record.number);
  if (info == nullptr || !record.fields_read) return std::nullopt;
  RecordFields out;
  out.count = info->field_count;
  for (int i = 0; i < info->field_count; ++i) {
    out.fields[i] = {&info->fields[i], record.fields[i], std::nullopt};
    if (record.wrote(i)) out.fields[i].written = record.written[i];
  }
  return out;
}

}  // namespace yhost
