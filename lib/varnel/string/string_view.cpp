#include "varnel/string/string_view.h"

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

StringView::StringView() : value_(nullptr), size_(0) {}

StringView::StringView(const char* str) : value_(str), size_(cstrlen(str)) {}

StringView::StringView(const char* str, uint64_t count)
    : value_(str), size_(count) {}

char StringView::at(uint64_t pos) const { return value_[pos]; }

char StringView::operator[](uint64_t pos) const { return at(pos); }

uint64_t StringView::find(char c, uint64_t pos) const {
  for (uint64_t i = pos; i < size_; i++) {
    if (value_[i] == c) {
      return i;
    }
  }
  return npos;
}

StringView StringView::substr(uint64_t start, uint64_t count) const {
  if (start >= size_) {
    return StringView();
  }
  if (count > size_ - start) {
    count = size_ - start;
  }
  return StringView(value_ + start, count);
}

bool operator==(const StringView& a, const StringView& b) {
  if (a.empty() && b.empty()) {
    return true;
  }
  if (a.size() != b.size()) {
    return false;
  }
  if (a.data() == b.data()) {
    return true;
  }
  for (uint64_t i = 0; i < a.size(); i++) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

bool operator!=(const StringView& a, const StringView& b) { return !(a == b); }

}  // namespace vrnl
