// JSON text for the report.
#pragma once

#include <string>
#include <string_view>

namespace yhost {

// Appends `text` as a JSON string. The image's text is bytes without an
// encoding, so each byte from 0x80 up becomes \u00XX: the JSON is always
// valid and reading it back as Latin-1 gives the bytes exactly.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace yhost
