// The process heap: a bump allocator over one memory object, created and
// mapped into our own address space by the first allocation.
#include <stdint.h>
#include <stdlib.h>

#include "ycall.h"
#include "yglobal.h"

namespace {

// The kernel never returns from the exit call; trap if it ever does.
[[noreturn]] void Exit(uint64_t status) {
  YProcessExit(status);
  __builtin_trap();
}

class NaiveAllocator {
 public:
  // constexpr, so that gAlloc needs no initialiser at start-up.
  constexpr NaiveAllocator() : next_addr_(0), max_addr_(0) {}

  bool is_init() const { return next_addr_ != 0; }
  void Init();
  void* Allocate(size_t size);

 private:
  static constexpr uint64_t kSize = 0x10000;

  uint64_t next_addr_;
  uint64_t max_addr_;
};

// The heap cannot report a failure to its caller, so a kernel call that
// fails ends the process with the kernel's error.
void ExitOnError(y_err_t _tmp_err) {
  if (_tmp_err != 0) {
    Exit(_tmp_err);
  }
}

void NaiveAllocator::Init() {
  y_cap_t vmmo_cap;
  ExitOnError(YMemoryObjectCreate(kSize, &vmmo_cap));
  // Offset 0 lets the kernel choose where the arena goes.
  ExitOnError(YAddressSpaceMap(gSelfVmasCap, 0, vmmo_cap, &next_addr_));
  max_addr_ = next_addr_ + kSize;
}

// Strictly less than the room left, so a block never ends at max_addr_.
void* NaiveAllocator::Allocate(size_t size) {
  uint64_t addr = next_addr_;
  if (size >= max_addr_ - addr) {
    Exit(0xBEEF);
  }
  next_addr_ += size;
  return reinterpret_cast<void*>(addr);
}

constinit NaiveAllocator gAlloc;

}  // namespace

extern "C" void* malloc(size_t size) {
  if (!gAlloc.is_init()) {
    gAlloc.Init();
  }
  return gAlloc.Allocate(size);
}
