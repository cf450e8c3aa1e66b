// The owning text type: a heap copy of its bytes followed by a NUL, ready for
// the kernel's debug call or a port message.
#pragma once

#include <stdint.h>

#include "varnel/string/string_view.h"

namespace vrnl {

// Copies share one block and nothing is released: the heap cannot take
// memory back, so there is no destructor.
class String {
 public:
  // Null block, length 0.
  String();
  // The bytes before the first NUL of `str`.
  String(const char* str);
  // Exactly `str_len` bytes, NULs included.
  String(const char* cstr, uint64_t str_len);
  String(StringView str);

  const char* cstr() const { return cstr_; }
  uint64_t length() const { return length_; }

  bool operator==(const String& other) const;
  // No range check.
  char operator[](uint64_t offset) const { return cstr_[offset]; }
  // The text without its final NUL.
  operator StringView() const { return StringView(cstr_, length_); }

 private:
  char* cstr_;
  uint64_t length_;
};

}  // namespace vrnl
