// Sinks for text: one that grows on the heap and one that fills a caller's
// fixed buffer and marks overflow in place.
#pragma once

#include <stdint.h>

#include "varnel/container/vector.h"
#include "varnel/string/string.h"
#include "varnel/string/string_view.h"

namespace vrnl {

// No virtual destructor: builders are destroyed as their own type.
class StringBuilder {
 public:
  // Characters written so far.
  virtual uint64_t size() const = 0;
  virtual void PushBack(const StringView& str) = 0;
  virtual void PushBack(char c) = 0;
  // A NUL-terminated heap copy of the contents.
  virtual String ToString() const = 0;
  // The contents without copying.
  virtual operator StringView() const = 0;
};

class VariableStringBuilder : public StringBuilder {
 public:
  VariableStringBuilder() = default;
  VariableStringBuilder(const VariableStringBuilder&) = delete;
  VariableStringBuilder(VariableStringBuilder&&) = default;
  ~VariableStringBuilder() = default;

  uint64_t size() const override;
  // Grows at most once per run, to the first doubling that holds it.
  void PushBack(const StringView& str) override;
  void PushBack(char c) override;
  String ToString() const override;
  // Valid until the builder grows again.
  operator StringView() const override;

 private:
  Vector<char> data_;
};

// Writes into `buffer` and never past `capacity` bytes; once full, every
// further byte turns the last two into '!' '>'. The buffer is never
// NUL-terminated. `capacity` must be at least 2.
class FixedStringBuilder : public StringBuilder {
 public:
  FixedStringBuilder() = delete;
  FixedStringBuilder(const FixedStringBuilder&) = delete;
  FixedStringBuilder(FixedStringBuilder&&) = delete;
  FixedStringBuilder(char* buffer, uint64_t capacity);
  ~FixedStringBuilder() = default;

  uint64_t size() const override;
  void PushBack(const StringView& str) override;
  void PushBack(char c) override;
  String ToString() const override;
  operator StringView() const override;

 private:
  char* buffer_;
  uint64_t capacity_;
  uint64_t size_;
};

}  // namespace vrnl
