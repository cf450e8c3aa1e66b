#include "run/json.h"

#include "text/quote.h"

namespace yhost {

void AppendJsonString(std::string& out, std::string_view text) {
  AppendQuoted(out, text, QuoteStyle::kJson);
}

}  // namespace yhost
