#include "text/quote.h"

#include <cstdio>

namespace yhost {

void AppendQuoted(std::string& out, std::string_view text, QuoteStyle style) {
  const char* by_value = style == QuoteStyle::kC ? "\\x%02x" : "\\u%04x";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t' && style == QuoteStyle::kJson) {
      out += "\\t";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), by_value, byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace yhost
