// Probe image for the heap tests. It reads its init port as a script, one
// message per step, and writes one debug line with the address of each
// block it is handed. The lines are built without the heap, so the probe's
// own reporting allocates nothing. It returns 0 once the port is drained.
//
// A message's 8-byte type is the step: kInitSelfVmas stores the capability
// in gSelfVmasCap; otherwise the high byte names the step and the low 24
// bits are its size (or, for deletes, which form to call).
#include <stdint.h>
#include <stdlib.h>

#include "tobrin/init.h"
#include "varnel/status/error.h"
#include "varnel/string/string.h"
#include "ycall.h"
#include "yglobal.h"

// The runtime defines the sized deletes; without sized deallocation the
// compiler does not declare them.
void operator delete(void* block, uint64_t size);
void operator delete[](void* block, uint64_t size);

namespace {

constexpr uint64_t kMalloc = 'm';
constexpr uint64_t kNew = 'n';
constexpr uint64_t kNewArray = 'a';
constexpr uint64_t kString = 's';
constexpr uint64_t kDelete = 'd';
constexpr uint64_t kBadStep = 0xBAD;

constexpr uint64_t kMaxText = 256;
char gText[kMaxText + 1];
void* gLastBlock;

void ReportBlock(const void* block) {
  char line[19] = "0x";
  uint64_t value = reinterpret_cast<uint64_t>(block);
  for (int i = 0; i < 16; i++) {
    line[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xF];
  }
  line[18] = '\0';
  static_cast<void>(YDebug(line));
  gLastBlock = const_cast<void*>(block);
}

// A NUL-terminated text of `length` bytes, so the String counts it itself.
const char* Text(uint64_t length) {
  for (uint64_t i = 0; i < length; i++) {
    gText[i] = 'a';
  }
  gText[length] = '\0';
  return gText;
}

// Forms 0-3 delete the last block, 4-7 the same forms with null.
bool Delete(uint64_t form) {
  void* block = form < 4 ? gLastBlock : nullptr;
  switch (form % 4) {
    case 0:
      delete static_cast<char*>(block);
      return true;
    case 1:
      delete[] static_cast<char*>(block);
      return true;
    case 2:
      operator delete(block, 1);
      return true;
    case 3:
      operator delete[](block, 1);
      return true;
  }
  return false;
}

bool RunStep(uint64_t step, uint64_t cap) {
  if (step == kInitSelfVmas) {
    gSelfVmasCap = cap;
    return true;
  }
  uint64_t arg = step & 0xFFFFFF;
  switch (step >> 24) {
    case kMalloc:
      ReportBlock(malloc(arg));
      return true;
    case kNew:
      ReportBlock(operator new(arg));
      return true;
    case kNewArray:
      ReportBlock(operator new[](arg));
      return true;
    case kString:
      if (arg > kMaxText) {
        return false;
      }
      ReportBlock(vrnl::String(Text(arg)).cstr());
      return true;
    case kDelete:
      return Delete(arg);
  }
  return false;
}

}  // namespace

extern "C" uint64_t main(uint64_t init_port) {
  for (;;) {
    uint64_t step = 0;
    uint64_t bytes = sizeof(step);
    uint64_t caps = 1;
    y_cap_t cap = 0;
    y_err_t result = YPortPoll(init_port, &bytes, &step, &caps, &cap);
    if (result == vrnl::EMPTY) {
      return 0;
    }
    if (result != 0 || bytes != sizeof(step) || !RunStep(step, cap)) {
      return kBadStep;
    }
  }
}
