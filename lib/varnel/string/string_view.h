// A non-owning view of a run of bytes; it never allocates and needs no NUL.
#pragma once

#include <stdint.h>

namespace vrnl {

class StringView {
 public:
  static constexpr uint64_t npos = 0xFFFFFFFFFFFFFFFF;

  StringView();
  // The bytes before the first NUL of `str`.
  StringView(const char* str);
  // Exactly `count` bytes from `str`, NULs included.
  StringView(const char* str, uint64_t count);

  const char* data() const { return value_; }
  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // No range check.
  char at(uint64_t pos) const;
  char operator[](uint64_t pos) const;

  // Position of the first `c` at or after `pos`, or npos.
  uint64_t find(char c, uint64_t pos) const;
  // A view of the same bytes from `start`, at most `count` long; a null
  // view when `start` is past the end.
  StringView substr(uint64_t start, uint64_t count) const;

 private:
  const char* value_;
  uint64_t size_;
};

// Empty views are equal whatever they point at, a null view included.
bool operator==(const StringView& a, const StringView& b);
bool operator!=(const StringView& a, const StringView& b);

}  // namespace vrnl
