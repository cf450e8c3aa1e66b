// The one way host code reports a failure: a value, or the text that says
// what went wrong, for a person to read. [[nodiscard]], so a failure cannot
// be dropped by mistake.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace yhost {

struct Failure {
  std::string message;
};

// `return Fail("...");` from any function that returns a Result.
inline Failure Fail(std::string message) { return {std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Failure failure) : state_(std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Precondition: ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Precondition: !ok().
  const std::string& error() const { return std::get<1>(state_).message; }
  // The failure, its text behind `context`: "image: not an ELF file".
  Failure Within(const std::string& context) const {
    return Fail(context + ": " + error());
  }

 private:
  std::variant<T, Failure> state_;
};

// A result with nothing to return but success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Precondition: !ok().
  const std::string& error() const { return failure_.message; }
  Failure Within(const std::string& context) const {
    return Fail(context + ": " + error());
  }

 private:
  Failure failure_;
  bool ok_ = true;
};

using Status = Result<void>;

namespace internal {

template <typename T>
T TakeValue(Result<T>&& result) {
  return std::move(result).value();
}
inline void TakeValue(Status&&) {}

}  // namespace internal

}  // namespace yhost

// The early return, as the image's TRY: evaluates `expr`, a Result, and
// returns its failure at once from the enclosing function (one returning a
// Result); otherwise the whole expression is the held value, moved out:
//   ElfImage elf = YHOST_TRY(ElfImage::Read(path));
#define YHOST_TRY(expr)                                               \
  ({                                                                  \
    auto&& _tmp_result = (expr);                                      \
    if (!_tmp_result.ok()) return ::yhost::Fail(_tmp_result.error()); \
    ::yhost::internal::TakeValue(std::move(_tmp_result));             \
  })
