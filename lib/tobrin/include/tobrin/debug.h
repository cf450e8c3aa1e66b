// Debug output, one kernel debug call per line, and the fatal checks built
// on it.
#pragma once

#include <stdint.h>

#include "varnel/string/str_format.h"
#include "varnel/string/string.h"
#include "varnel/string/string_view.h"

void dbgln(const vrnl::String& string);

template <typename... Args>
void dbgln(const vrnl::StringView& fmt, Args... args) {
  dbgln(vrnl::StrFormat(fmt, args...));
}

// Returns if `code` is OK; otherwise writes a line naming the failure and
// ends the process with `code` as its status.
void check(uint64_t code);

// Writes `str` unchanged and ends the process with `code` as its status.
void crash(const char* str, uint64_t code);
