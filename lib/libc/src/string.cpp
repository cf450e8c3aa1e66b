// Built with -fno-builtin so that clang cannot turn these loops back into
// calls to the functions they implement.
//
// Host unit tests compile this file a second time with
// YLIBC_HOST_NAMESPACE defined: the functions then live in that namespace,
// so the tests call this code and the host keeps its own C library.
#ifdef YLIBC_HOST_NAMESPACE
#include <stddef.h>
#define YLIBC_BEGIN namespace YLIBC_HOST_NAMESPACE {
#else
#include <string.h>
#define YLIBC_BEGIN extern "C" {
#endif

YLIBC_BEGIN

void* memcpy(void* dest, const void* src, size_t count) {
  char* d = static_cast<char*>(dest);
  const char* s = static_cast<const char*>(src);
  for (size_t i = 0; i < count; i++) {
    d[i] = s[i];
  }
  return dest;
}

void* memmove(void* dest, const void* src, size_t count) {
  char* d = static_cast<char*>(dest);
  const char* s = static_cast<const char*>(src);
  if (d < s) {
    return memcpy(dest, src, count);
  }
  // Backwards, so that a source overlapping the destination's start is read
  // before it is overwritten.
  for (size_t i = count; i > 0; i--) {
    d[i - 1] = s[i - 1];
  }
  return dest;
}

void* memset(void* dest, int value, size_t count) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  for (size_t i = 0; i < count; i++) {
    d[i] = static_cast<unsigned char>(value);
  }
  return dest;
}

int memcmp(const void* a, const void* b, size_t count) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < count; i++) {
    if (x[i] != y[i]) {
      return x[i] < y[i] ? -1 : 1;
    }
  }
  return 0;
}

}  // extern "C" or the host namespace
