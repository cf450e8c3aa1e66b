#include "text/fill.h"

#include <algorithm>

namespace yhost {

std::string Fill(std::string_view text, size_t indent, size_t width) {
  const std::string margin(indent, ' ');
  std::string out = margin;
  size_t column = indent;
  bool line_empty = true;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (!line_empty && column + 1 + word.size() > width) {
      out += "\n" + margin;
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
  }
  return out + "\n";
}

}  // namespace yhost
