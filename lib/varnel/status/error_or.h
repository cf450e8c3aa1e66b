// The value-or-error holder that factories return.
#pragma once

#include "varnel/memory/move.h"
#include "varnel/status/error.h"

namespace vrnl {

// Holds a T or the error that kept it from being made. It is built in place
// as a function's return value (`return code;` or `return T(...);`) and read
// where it lands, so it can be neither copied nor moved.
template <typename T>
class ErrorOr {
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

  bool ok() { return ok_; }
  explicit operator bool() { return ok_; }
  T& value() { return obj_; }
  ErrorCode error() { return error_; }

 private:
  union {
    ErrorCode error_;
    T obj_;
  };
  bool ok_;
};

}  // namespace vrnl
