// The image's text between double quotes, escaped C-style so that it stays
// on one line of the trace and reads back byte for byte. The image's bytes
// have no encoding, so every byte outside printable ASCII is escaped by its
// value. (The report's text is JSON, made by its library: run/report_text.h.)
#pragma once

#include <string>
#include <string_view>

namespace yhost {

// Appends `text` quoted: '"' and '\\' behind a backslash, newline as \n,
// other bytes below 0x20 and from 0x7f up as \xNN.
void AppendQuoted(std::string& out, std::string_view text);

inline std::string Quoted(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

}  // namespace yhost
