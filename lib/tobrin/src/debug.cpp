#include "tobrin/debug.h"

#include "varnel/status/error.h"
#include "ycall.h"

void dbgln(const vrnl::String& string) { YDebug(string.cstr()); }

namespace {

const char* CheckMessage(uint64_t code) {
  switch (code) {
    case vrnl::UNIMPLEMENTED:
      return "crash: UNIMPLEMENTED";
    case vrnl::CAP_NOT_FOUND:
      return "crash: missing capability";
    case vrnl::CAP_WRONG_TYPE:
      return "crash: capability of the wrong type";
    case vrnl::CAP_PERMISSION_DENIED:
      return "crash: capability permissions error";
    default:
      return "Unhandled code";
  }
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
