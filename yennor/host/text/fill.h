// Running text broken into lines at spaces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yhost {

// `text`'s words in lines of at most `width` columns, each indented by
// `indent` spaces and ended by a newline; a word longer than a line has a
// line of its own. Empty text is one empty line.
std::string Fill(std::string_view text, size_t indent, size_t width);

}  // namespace yhost
