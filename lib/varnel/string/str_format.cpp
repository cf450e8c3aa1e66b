#include "varnel/string/str_format.h"

namespace vrnl {
namespace {

// Most significant digit first, no fill.
void StrFormatNumber(StringBuilder& builder, uint64_t value, uint64_t base) {
  static constexpr char kHexCharacters[] = "0123456789ABCDEF";
  if (value < base) {
    builder.PushBack(kHexCharacters[value]);
    return;
  }
  StrFormatNumber(builder, value / base, base);
  builder.PushBack(kHexCharacters[value % base]);
}

}  // namespace

void StrFormatValue(StringBuilder& builder, uint8_t value, StringView opts) {
  StrFormatValue(builder, static_cast<uint64_t>(value), opts);
}

void StrFormatValue(StringBuilder& builder, uint16_t value, StringView opts) {
  StrFormatValue(builder, static_cast<uint64_t>(value), opts);
}

// Sign-extended, so a negative value prints as a large unsigned number.
void StrFormatValue(StringBuilder& builder, int value, StringView opts) {
  StrFormatValue(builder, static_cast<uint64_t>(static_cast<int64_t>(value)),
                 opts);
}

void StrFormatValue(StringBuilder& builder, uint32_t value, StringView opts) {
  StrFormatValue(builder, static_cast<uint64_t>(value), opts);
}

void StrFormatValue(StringBuilder& builder, uint64_t value, StringView opts) {
  if (opts.find('x', 0) != StringView::npos) {
    builder.PushBack(StringView("0x"));
    StrFormatNumber(builder, value, 16);
    return;
  }
  StrFormatNumber(builder, value, 10);
}

void StrFormatValue(StringBuilder& builder, ErrorCode value, StringView opts) {
  StrFormatValue(builder, static_cast<uint64_t>(value), opts);
}

void StrFormatValue(StringBuilder& builder, char value, StringView) {
  builder.PushBack(value);
}

void StrFormatValue(StringBuilder& builder, const char* value, StringView) {
  builder.PushBack(StringView(value));
}

void StrFormatValue(StringBuilder& builder, StringView value, StringView) {
  builder.PushBack(value);
}

void StrFormatValue(StringBuilder& builder, String value, StringView) {
  builder.PushBack(StringView(value));
}

void StrFormatInternal(StringBuilder& builder, StringView format) {
  builder.PushBack(format);
}

}  // namespace vrnl
