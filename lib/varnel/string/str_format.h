// `{}` formatting: each brace pair takes the next value, in order. The text
// between the braces is the value's options; an x anywhere in it writes a
// number as 0x and upper-case hexadecimal. There is no escape for braces.
#pragma once

#include <stdint.h>

#include "varnel/status/error.h"
#include "varnel/string/string.h"
#include "varnel/string/string_builder.h"
#include "varnel/string/string_view.h"

namespace vrnl {

// Writers for exactly these types; a value of any other type is a build
// error rather than a silent conversion.
template <typename T>
void StrFormatValue(StringBuilder& builder, T value, StringView opts) = delete;
void StrFormatValue(StringBuilder& builder, uint8_t value, StringView opts);
void StrFormatValue(StringBuilder& builder, uint16_t value, StringView opts);
void StrFormatValue(StringBuilder& builder, int value, StringView opts);
void StrFormatValue(StringBuilder& builder, uint32_t value, StringView opts);
void StrFormatValue(StringBuilder& builder, uint64_t value, StringView opts);
void StrFormatValue(StringBuilder& builder, ErrorCode value, StringView opts);
void StrFormatValue(StringBuilder& builder, char value, StringView opts);
void StrFormatValue(StringBuilder& builder, const char* value, StringView opts);
void StrFormatValue(StringBuilder& builder, StringView value, StringView opts);
void StrFormatValue(StringBuilder& builder, String value, StringView opts);

// No values left: the rest of the format, placeholders included, verbatim.
void StrFormatInternal(StringBuilder& builder, StringView format);

template <typename T, typename... Args>
void StrFormatInternal(StringBuilder& builder, StringView format, T value,
                       Args... args) {
  uint64_t posl = format.find('{', 0);
  uint64_t posr = format.find('}', posl);
  if (posl == StringView::npos || posr == StringView::npos) {
    StrFormatInternal(builder, format);
    return;
  }
  builder.PushBack(format.substr(0, posl));
  StrFormatValue(builder, value, format.substr(posl + 1, posr - posl - 1));
  StrFormatInternal(builder, format.substr(posr + 1, format.size() - posr - 1),
                    args...);
}

template <typename... Args>
String StrFormat(StringView format, Args... args) {
  VariableStringBuilder builder;
  StrFormatInternal(builder, format, args...);
  return builder.ToString();
}

}  // namespace vrnl
