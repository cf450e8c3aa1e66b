// The one code space for failures: kernel results and library results are
// the same numbers.
#pragma once

#include <stdint.h>

// Every code once: X(NAME, value, crash_text). crash_text is the line
// `check` writes before it ends the process with the code; null where it
// writes its fallback. The enum, the names the stand-in prints and the
// texts of `check` are all expanded from this list.
#define VRNL_ERROR_CODES(X)                                        \
  X(OK, 0, nullptr)                                                \
  /* General conditions. */                                        \
  X(INVALID_ARGUMENT, 1, nullptr)                                  \
  X(NOT_FOUND, 2, nullptr)                                         \
  X(PERMISSION_DENIED, 3, nullptr)                                 \
  X(NULL_PTR, 4, nullptr)                                          \
  X(EMPTY, 5, nullptr)                                             \
  X(ALREADY_EXISTS, 6, nullptr)                                    \
  X(BUFFER_SIZE, 7, nullptr)                                       \
  X(FAILED_PRECONDITION, 8, nullptr)                               \
  /* Internal and service faults. */                               \
  X(INTERNAL, 0x100, nullptr)                                      \
  X(UNIMPLEMENTED, 0x101, "crash: UNIMPLEMENTED")                  \
  X(EXHAUSTED, 0x102, nullptr)                                     \
  X(INVALID_RESPONSE, 0x103, nullptr)                              \
  /* Capability faults. */                                         \
  X(CAP_NOT_FOUND, 0x1000, "crash: missing capability")            \
  X(CAP_WRONG_TYPE, 0x1001, "crash: capability of the wrong type") \
  X(CAP_PERMISSION_DENIED, 0x1002, "crash: capability permissions error")

namespace vrnl {

// [[nodiscard]]: a function's code cannot be dropped by mistake.
#define VRNL_ERROR_ENUMERATOR(name, value, crash_text) name = value,
enum
    [[nodiscard]] ErrorCode : uint64_t{VRNL_ERROR_CODES(VRNL_ERROR_ENUMERATOR)};
#undef VRNL_ERROR_ENUMERATOR

// The enumerator's name of `code`, e.g. "CAP_NOT_FOUND"; null for a value
// that is no code.
constexpr const char* ErrorName(uint64_t code) {
#define VRNL_ERROR_NAME_CASE(name, value, crash_text) \
  case name:                                          \
    return #name;
  switch (code) { VRNL_ERROR_CODES(VRNL_ERROR_NAME_CASE) }
#undef VRNL_ERROR_NAME_CASE
  return nullptr;
}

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
