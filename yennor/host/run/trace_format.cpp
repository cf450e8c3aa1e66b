#include "run/trace_format.h"

#include <algorithm>
#include <cstdio>

#include "kernel/init_types.h"
#include "kernel/object_kind.h"
#include "kernel/permissions.h"
#include "kernel/record_fields.h"
#include "kernel/scenario.h"
#include "text/hex.h"
#include "text/quote.h"
#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost {
namespace {

// C-style quoting of at most `limit` bytes, so that a line with control
// bytes stays one trace line.
std::string QuotedUpTo(std::string_view text, size_t limit) {
  return Quoted(text.substr(0, limit)) + (text.size() > limit ? "..." : "");
}

std::string FieldValue(const CallRecord& record, const CallField& field,
                       uint64_t value, size_t limit) {
  switch (field.spec.role) {
    case FieldRole::kText:
      if (record.line) return QuotedUpTo(*record.line, limit);
      break;
    case FieldRole::kPerms:
      return PermissionNames(value);
    case FieldRole::kHandle:
      // The kind the call needs, as strace shows a descriptor's.
      if (field.spec.kind)
        return std::to_string(value) + "<" +
               std::string(KindName(*field.spec.kind)) + ">";
      break;
    default:
      break;
  }
  return field.is_pointer ? Hex(value) : std::to_string(value);
}

// What a call that succeeded wrote through the field, as strace shows an
// out-pointer's value: an address in hex, a handle or count in decimal.
std::string WrittenBack(const RecordField& f) {
  if (!f.written) return "";
  return " -> [" +
         (f.field->spec.role == FieldRole::kAddress
              ? Hex(*f.written)
              : std::to_string(*f.written)) +
         "]";
}

std::string Arguments(const CallRecord& record, size_t limit) {
  const std::optional<RecordFields> fields = RecordFieldsOf(record);
  if (!fields) return "rsi=" + Hex(record.record_addr);
  std::string out;
  for (const RecordField& f : *fields) {
    if (!out.empty()) out += ", ";
    out += std::string(f.field->name) + "=" +
           FieldValue(record, *f.field, f.value, limit) + WrittenBack(f);
  }
  return out;
}

// What a receive or poll handed over: the bytes in hex (the first ones of a
// long message), their value when they are one 64-bit word, and the handles.
std::string Delivered(const CallRecord::Delivery& delivery, size_t limit) {
  using Delivery = CallRecord::Delivery;
  const std::string_view bytes = delivery.bytes;
  std::string out = " -> " + std::to_string(bytes.size()) + " bytes [";
  out += BytesHex(bytes.substr(0, limit), " ");
  if (bytes.size() > limit) out += " ...";
  out += "]";
  if (bytes.size() == 8) {
    const auto* word = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint64_t type = InitTypeOf({word, 8});
    out += " (" + Hex(type);
    // By the name --msg takes.
    if (const InitType* known = FindInitType(type))
      out += " " + std::string(known->name());
    out += ")";
  }
  out += ", caps [";
  for (uint64_t i = 0; i < std::min(delivery.num_caps, Delivery::kShownCaps);
       ++i) {
    out += (i == 0 ? "" : ", ") + std::to_string(delivery.caps[i]);
  }
  if (delivery.num_caps > Delivery::kShownCaps) out += ", ...";
  return out + "]";
}

std::string ResultText(const CallRecord& record, size_t limit) {
  switch (record.ending) {
    case CallRecord::Ending::kExit:
      return "";
    case CallRecord::Ending::kDeadlock:
      return " = ? deadlock";
    case CallRecord::Ending::kNone:
      break;
  }
  std::string out = " = " + std::to_string(record.result);
  if (const char* name = vrnl::ErrorName(record.result)) {
    out += std::string(" ") + name;
  }
  if (record.injected) out += " (INJECTED)";
  if (record.delivered) out += Delivered(*record.delivered, limit);
  return out;
}

}  // namespace

std::optional<uint64_t> ErrorCodeByName(std::string_view name) {
#define Y_CODE_BY_NAME(code, value, crash_text) \
  if (name == #code) return vrnl::code;
  VRNL_ERROR_CODES(Y_CODE_BY_NAME)
#undef Y_CODE_BY_NAME
  return std::nullopt;
}

std::vector<std::string_view> ErrorNames() {
  std::vector<std::string_view> names;
#define Y_ERROR_NAME(code, value, crash_text) \
  if (vrnl::code != vrnl::OK) names.push_back(#code);
  VRNL_ERROR_CODES(Y_ERROR_NAME)
#undef Y_ERROR_NAME
  return names;
}

std::string FormatCall(const CallRecord& record, size_t string_limit) {
  return CallLabel(record.number) + "(" + Arguments(record, string_limit) +
         ")" + ResultText(record, string_limit);
}

}  // namespace yhost
