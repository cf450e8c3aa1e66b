// yennor-run's bash completion script, written from the options table.
#pragma once

#include <string>

namespace yhost {

std::string BashCompletion();

}  // namespace yhost
