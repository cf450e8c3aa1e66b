// The image's text between double quotes, escaped so that it stays on one
// line and reads back byte for byte. The image's bytes have no encoding, so
// every byte outside printable ASCII is escaped by its value.
#pragma once

#include <string>
#include <string_view>

namespace yhost {

enum class QuoteStyle {
  kC,     // \xNN, for the trace
  kJson,  // \u00NN, for the report: read back as Latin-1 it gives the bytes
};

// Appends `text` quoted: '"' and '\\' behind a backslash, newline as \n
// (and tab as \t in JSON), other bytes below 0x20 and from 0x7f up by value.
void AppendQuoted(std::string& out, std::string_view text, QuoteStyle style);

inline std::string Quoted(std::string_view text, QuoteStyle style) {
  std::string out;
  AppendQuoted(out, text, style);
  return out;
}

}  // namespace yhost
