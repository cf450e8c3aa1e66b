// Replaces the array allocation operators of the test binary. They take no
// lock and allocate nothing while recording, so the log is a fixed array.
#include "counting_new.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kMaxRecorded = 256;

bool gRecording = false;
size_t gCount = 0;
size_t gSizes[kMaxRecorded];

}  // namespace

void* operator new[](size_t size) {
  if (gRecording) {
    if (gCount < kMaxRecorded) {
      gSizes[gCount] = size;
    }
    gCount++;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

// Paired with the new[] above, so that a sanitizer sees malloc and free.
void operator delete[](void* block) noexcept { std::free(block); }

void operator delete[](void* block, size_t) noexcept { std::free(block); }

namespace vrnl_test {

AllocationLog::AllocationLog() {
  gCount = 0;
  gRecording = true;
}

AllocationLog::~AllocationLog() { gRecording = false; }

std::vector<size_t> AllocationLog::sizes() const {
  size_t recorded = gCount < kMaxRecorded ? gCount : kMaxRecorded;
  std::vector<size_t> sizes(gSizes, gSizes + recorded);
  if (gCount > kMaxRecorded) sizes.push_back(SIZE_MAX);
  return sizes;
}

}  // namespace vrnl_test
