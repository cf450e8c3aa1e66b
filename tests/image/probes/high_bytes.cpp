// Writes debug lines of bytes from 0x80 up: `café` in UTF-8 and in
// Latin-1, bytes that are in no UTF-8 text, and the UTF-8 of U+EF80, the
// first code point the report uses for such bytes.
#include "ycall.h"

extern "C" uint64_t main(uint64_t) {
  static_cast<void>(YDebug("caf\xc3\xa9"));
  static_cast<void>(YDebug("caf\xe9"));
  static_cast<void>(YDebug("\xff\xfe\x80 \xc3"));
  static_cast<void>(YDebug("\xee\xbe\x80"));
  return 0;
}
