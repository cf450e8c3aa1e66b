// What the fuzz targets share: a reader that turns any input into numbers and
// byte runs (past the end it yields zeros and empty runs, so every input
// decodes), exact-size heap copies so that AddressSanitizer sees a read one
// byte too far, and the report of a difference from a reference model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "varnel/string/string.h"
#include "varnel/string/string_view.h"

namespace vrnl_fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ == size_; }

  uint8_t Byte() { return empty() ? 0 : data_[pos_++]; }

  // `bytes` (at most 8) little-endian bytes.
  uint64_t Number(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) {
      value |= static_cast<uint64_t>(Byte()) << (8 * i);
    }
    return value;
  }

  // The next `count` bytes, or fewer when the input ends first.
  std::string Bytes(size_t count) {
    size_t take = count < size_ - pos_ ? count : size_ - pos_;
    std::string bytes(reinterpret_cast<const char*>(data_ + pos_), take);
    pos_ += take;
    return bytes;
  }

  std::string Rest() { return Bytes(size_ - pos_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A heap block holding exactly `bytes`, plus a NUL when asked: the library
// gets no slack to read into unnoticed.
inline std::unique_ptr<char[]> ExactCopy(std::string_view bytes,
                                         bool with_nul = false) {
  std::unique_ptr<char[]> block(new char[bytes.size() + (with_nul ? 1 : 0)]);
  bytes.copy(block.get(), bytes.size());
  if (with_nul) {
    block[bytes.size()] = '\0';
  }
  return block;
}

inline std::string_view Std(vrnl::StringView view) {
  return std::string_view(view.data(), view.size());
}

// String blocks are never released by the library (the image's heap cannot
// take memory back); the hosted copy allocates them with new[], so the
// harness releases them itself and LeakSanitizer keeps watching the rest.
inline void Release(const vrnl::String& str) {
  delete[] const_cast<char*>(str.cstr());
}

inline std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

// Ends the run as a crash, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, std::string_view got,
                              std::string_view want) {
  std::fprintf(stderr,
               "model difference: %s\n  got:  \"%s\" (%zu bytes)\n"
               "  want: \"%s\" (%zu bytes)\n",
               what, Printable(got).c_str(), got.size(),
               Printable(want).c_str(), want.size());
  std::abort();
}

[[noreturn]] inline void Fail(const char* what, uint64_t got, uint64_t want) {
  std::fprintf(stderr,
               "model difference: %s\n  got:  %llu (0x%llX)\n"
               "  want: %llu (0x%llX)\n",
               what, static_cast<unsigned long long>(got),
               static_cast<unsigned long long>(got),
               static_cast<unsigned long long>(want),
               static_cast<unsigned long long>(want));
  std::abort();
}

inline void ExpectBytes(const char* what, std::string_view got,
                        std::string_view want) {
  if (got != want) {
    Fail(what, got, want);
  }
}

inline void ExpectNumber(const char* what, uint64_t got, uint64_t want) {
  if (got != want) {
    Fail(what, got, want);
  }
}

}  // namespace vrnl_fuzz
