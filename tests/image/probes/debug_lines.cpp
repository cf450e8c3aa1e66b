// Writes lines that need escaping in JSON, one straddling a page boundary
// and one ending on the last byte before unmapped memory (gPages is all
// of .bss, and nothing is mapped behind .bss), then returns the result of
// a debug call with a bad pointer.
#include "ycall.h"

alignas(4096) static char gPages[2 * 4096];

static void Copy(char* to, const char* from) {
  while ((*to++ = *from++) != 0) {
  }
}

extern "C" uint64_t main(uint64_t) {
  static_cast<void>(YDebug("plain line"));
  static_cast<void>(
      YDebug("quote \" backslash \\ tab \t bell \a high \xc3\xa9 del \x7f"));
  char* straddling = gPages + 4096 - 5;
  Copy(straddling, "across a page");
  static_cast<void>(YDebug(straddling));
  char* at_end = gPages + sizeof(gPages) - sizeof("at the end");
  Copy(at_end, "at the end");
  static_cast<void>(YDebug(at_end));
  static_cast<void>(YDebug(""));
  return YDebug(reinterpret_cast<const char*>(16));
}
