// Debug texts at the 64 KiB limit: 65536 bytes with no NUL among them, the
// longest text that fits (65535 bytes and its NUL), and a text that runs
// off the end of the image's memory without a NUL. Then one short line.
#include "ycall.h"

// All of .bss, and nothing is mapped behind .bss.
alignas(4096) static char gText[17 * 4096];

extern "C" uint64_t main(uint64_t) {
  // Volatile, so the fill stays a loop rather than a call to memset, which
  // this image does not have.
  volatile char* text = gText;
  for (uint64_t i = 0; i < sizeof(gText); ++i) text[i] = 'a';
  text[65536] = '\0';
  static_cast<void>(YDebug(gText));
  static_cast<void>(YDebug(gText + 1));
  static_cast<void>(YDebug(gText + 65537));
  static_cast<void>(YDebug("after"));
  return 0;
}
