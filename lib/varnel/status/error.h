// The one code space for failures: kernel results and library results are
// the same numbers.
#pragma once

#include <stdint.h>

namespace vrnl {

enum ErrorCode : uint64_t {
  OK = 0,
  // General conditions.
  INVALID_ARGUMENT = 1,
  NOT_FOUND = 2,
  PERMISSION_DENIED = 3,
  NULL_PTR = 4,
  EMPTY = 5,
  ALREADY_EXISTS = 6,
  BUFFER_SIZE = 7,
  FAILED_PRECONDITION = 8,
  // Internal and service faults.
  INTERNAL = 0x100,
  UNIMPLEMENTED = 0x101,
  EXHAUSTED = 0x102,
  INVALID_RESPONSE = 0x103,
  // Capability faults.
  CAP_NOT_FOUND = 0x1000,
  CAP_WRONG_TYPE = 0x1001,
  CAP_PERMISSION_DENIED = 0x1002,
};

}  // namespace vrnl

// The early-return idiom: holds a call's result in `_tmp_err` and returns it
// at once, unchanged, when it is not OK. Works in functions returning an
// ErrorCode, a y_err_t or an ErrorOr.
#define RET_ERR(expr)                                              \
  do {                                                             \
    vrnl::ErrorCode _tmp_err = static_cast<vrnl::ErrorCode>(expr); \
    if (_tmp_err != vrnl::OK) {                                    \
      return _tmp_err;                                             \
    }                                                              \
  } while (0)
