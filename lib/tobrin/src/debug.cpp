#include "tobrin/debug.h"

#include "varnel/status/error.h"
#include "ycall.h"

// A line that cannot be written has nowhere to be reported.
void dbgln(const vrnl::String& string) {
  static_cast<void>(YDebug(string.cstr()));
}

namespace {

// The line `check` writes for `code`: its text in the error table, or the
// fallback for a code that has none.
const char* CheckMessage(uint64_t code) {
  const char* text = nullptr;
  switch (code) {
#define Y_CRASH_TEXT_CASE(name, value, crash_text) \
  case vrnl::name:                                 \
    text = crash_text;                             \
    break;
    VRNL_ERROR_CODES(Y_CRASH_TEXT_CASE)
#undef Y_CRASH_TEXT_CASE
  }
  return text != nullptr ? text : "Unhandled code";
}

}  // namespace

void check(uint64_t code) {
  if (code == vrnl::OK) {
    return;
  }
  dbgln(vrnl::String(CheckMessage(code)));
  YProcessExit(code);
}

void crash(const char* str, uint64_t code) {
  dbgln(vrnl::String(str));
  YProcessExit(code);
}
