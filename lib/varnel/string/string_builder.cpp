#include "varnel/string/string_builder.h"

namespace vrnl {

uint64_t VariableStringBuilder::size() const { return data_.size(); }

void VariableStringBuilder::PushBack(const StringView& str) {
  uint64_t need = size() + str.size();
  if (data_.capacity() < need) {
    uint64_t capacity = data_.capacity() == 0 ? 1 : data_.capacity() * 2;
    while (capacity < need) {
      capacity *= 2;
    }
    data_.Resize(capacity);
  }
  for (uint64_t i = 0; i < str.size(); i++) {
    data_.PushBack(str[i]);
  }
}

void VariableStringBuilder::PushBack(char c) { data_.PushBack(c); }

String VariableStringBuilder::ToString() const {
  return String(data_.RawPtr(), size());
}

VariableStringBuilder::operator StringView() const {
  return StringView(data_.RawPtr(), size());
}

FixedStringBuilder::FixedStringBuilder(char* buffer, uint64_t capacity)
    : buffer_(buffer), capacity_(capacity), size_(0) {}

uint64_t FixedStringBuilder::size() const { return size_; }

// Byte by byte through the interface, so that an override of
// PushBack(char) sees every byte.
void FixedStringBuilder::PushBack(const StringView& str) {
  for (uint64_t i = 0; i < str.size(); i++) {
    PushBack(str[i]);
  }
}

void FixedStringBuilder::PushBack(char c) {
  if (size_ < capacity_) {
    buffer_[size_++] = c;
    return;
  }
  buffer_[capacity_ - 1] = '>';
  buffer_[capacity_ - 2] = '!';
}

String FixedStringBuilder::ToString() const { return String(buffer_, size_); }

FixedStringBuilder::operator StringView() const {
  return StringView(buffer_, size_);
}

}  // namespace vrnl
