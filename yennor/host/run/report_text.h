// The image's bytes as text of a JSON report. Valid UTF-8 passes through
// unchanged; every other byte from 0x80 up becomes one private-use code
// point, U+EF80 plus (byte - 0x80), so the report stays valid UTF-8 and
// reads back byte for byte. A valid sequence that itself encodes U+EF80 to
// U+EFFF is escaped byte by byte too, so that reading back is unambiguous.
#pragma once

#include <string>
#include <string_view>

namespace yhost {

// Bytes without an encoding -> valid UTF-8.
std::string ReportText(std::string_view bytes);

// The inverse, for readers of the report: `text` must be valid UTF-8, as a
// JSON reader hands it back.
std::string ReportBytes(std::string_view text);

}  // namespace yhost
