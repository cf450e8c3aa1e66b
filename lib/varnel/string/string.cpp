#include "varnel/string/string.h"

namespace vrnl {
namespace {

uint64_t cstrlen(const char* str) {
  uint64_t length = 0;
  while (str[length] != '\0') {
    length++;
  }
  return length;
}

}  // namespace

String::String() : cstr_(nullptr), length_(0) {}

String::String(const char* str) : String(str, cstrlen(str)) {}

String::String(const char* cstr, uint64_t str_len) : length_(str_len) {
  cstr_ = new char[str_len + 1];
  for (uint64_t i = 0; i < str_len; i++) {
    cstr_[i] = cstr[i];
  }
  cstr_[str_len] = '\0';
}

String::String(StringView str) : String(str.data(), str.size()) {}

bool String::operator==(const String& other) const {
  if (length_ != other.length_) {
    return false;
  }
  for (uint64_t i = 0; i < length_; i++) {
    if (cstr_[i] != other.cstr_[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace vrnl
