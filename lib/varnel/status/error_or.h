// The value-or-error holder that factories return.
#pragma once

#include "varnel/memory/move.h"
#include "varnel/status/error.h"

namespace vrnl {

// Holds a T or the error that kept it from being made. It is built in place
// as a function's return value (`return code;` or `return T(...);`) and read
// where it lands, so it can be neither copied nor moved. [[nodiscard]]: a
// dropped holder is a dropped error.
template <typename T>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr() = delete;
  ErrorOr(const ErrorOr&) = delete;
  ErrorOr(ErrorOr&&) = delete;

  // The code is not examined: callers pass codes other than OK.
  ErrorOr(ErrorCode code) : error_(code), ok_(false) {}
  ErrorOr(const T& obj) : obj_(obj), ok_(true) {}
  ErrorOr(T&& obj) : obj_(Move(obj)), ok_(true) {}

  // The union does not know which member is alive, so end the object here.
  ~ErrorOr() {
    if (ok_) {
      obj_.~T();
    }
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Precondition: ok().
  T& value() { return obj_; }
  const T& value() const { return obj_; }
  // Precondition: !ok().
  ErrorCode error() const { return error_; }

 private:
  union {
    ErrorCode error_;
    T obj_;
  };
  bool ok_;
};

}  // namespace vrnl

// The early return that yields a value: evaluates `expr`, an ErrorOr<T>,
// and returns its error at once from the enclosing function (one returning
// an ErrorCode, a y_err_t or an ErrorOr); otherwise the whole expression is
// the held T, moved out:
//   PortServer server = TRY(PortServer::Create());
#define TRY(expr)                    \
  ({                                 \
    auto&& _tmp_err_or = (expr);     \
    if (!_tmp_err_or.ok()) {         \
      return _tmp_err_or.error();    \
    }                                \
    vrnl::Move(_tmp_err_or.value()); \
  })
