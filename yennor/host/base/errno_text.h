// "what: reason" for a Linux call that just failed, from errno.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace yhost {

inline std::string ErrnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace yhost
