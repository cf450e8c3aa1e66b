#include "run/report_text.h"

#include <cstdint>

namespace yhost {
namespace {

constexpr uint32_t kEscapeBase = 0xEF80;  // + (byte - 0x80)

bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `bytes`,
// with its code point; 0 when it is not one (a stray continuation byte, an
// overlong form, a surrogate, past U+10FFFF, or cut short).
size_t Sequence(std::string_view bytes, uint32_t* code_point) {
  const auto at = [&](size_t i) {
    return static_cast<unsigned char>(bytes[i]);
  };
  const unsigned char lead = at(0);
  size_t length;
  uint32_t min, value;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, value = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!Continuation(at(i))) return 0;
    value = (value << 6) | (at(i) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  *code_point = value;
  return length;
}

void AppendUtf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool IsEscape(uint32_t code_point) {
  return code_point >= kEscapeBase && code_point < kEscapeBase + 0x80;
}

}  // namespace

std::string ReportText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    uint32_t code_point;
    size_t length = Sequence(bytes, &code_point);
    if (length != 0 && !IsEscape(code_point)) {
      out.append(bytes.substr(0, length));
    } else {
      // Escape one byte; the rest of a sequence is looked at afresh.
      length = 1;
      AppendUtf8(out,
                 kEscapeBase + (static_cast<unsigned char>(bytes[0]) - 0x80));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

std::string ReportBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    uint32_t code_point;
    size_t length = Sequence(text, &code_point);
    if (length == 0) {
      // Not UTF-8 after all: kept as it is rather than lost.
      out += text[0];
      length = 1;
    } else if (IsEscape(code_point)) {
      out += static_cast<char>(code_point - kEscapeBase + 0x80);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace yhost
