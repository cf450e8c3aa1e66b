// yennor-run(1): the manual page, in roff, written from the options table.
#pragma once

#include <string>

namespace yhost {

std::string ManPage();

}  // namespace yhost
