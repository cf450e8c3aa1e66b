// Maps memory objects of 1 GiB, the largest the stand-in backs, writes to
// the first pages of each, then writes through null: its core holds them.
// The init messages: the address space, then eight bytes of the number of
// objects and eight of the pages written in each. Page P of object O gets
// O << 32 | (P + 1) in its first word, but pages 3, 7, 11 and 15 get 0:
// they are touched and still all zero.
#include "ycall.h"

constexpr uint64_t kObjectSize = uint64_t{1} << 30;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kMaxObjects = 8;

// Where each object is mapped, for a debugger to find them.
extern "C" uint64_t gObjects[kMaxObjects];
uint64_t gObjects[kMaxObjects];

extern "C" [[gnu::noinline]] void WriteThroughNull() {
  uint64_t* target;
  // Hides the null from the optimiser, which would otherwise trap instead.
  asm volatile("xor %k0, %k0" : "=r"(target));
  *target = 1;
}

extern "C" uint64_t main(uint64_t init_port) {
  uint64_t type = 0, num_bytes = sizeof(type), num_caps = 1;
  y_cap_t vmas = 0;
  if (YPortPoll(init_port, &num_bytes, &type, &num_caps, &vmas) != 0) return 1;
  uint64_t sizes[2] = {};
  num_bytes = sizeof(sizes);
  num_caps = 0;
  if (YPortPoll(init_port, &num_bytes, sizes, &num_caps, nullptr) != 0 ||
      num_bytes != sizeof(sizes))
    return 2;
  const uint64_t objects = sizes[0], pages = sizes[1];
  if (objects > kMaxObjects || pages > kObjectSize / kPage) return 3;
  for (uint64_t o = 0; o < objects; ++o) {
    y_cap_t vmmo = 0;
    if (YMemoryObjectCreate(kObjectSize, &vmmo) != 0) return 4;
    if (YAddressSpaceMap(vmas, 0, vmmo, &gObjects[o]) != 0) return 5;
    volatile uint64_t* words =
        reinterpret_cast<volatile uint64_t*>(gObjects[o]);
    for (uint64_t p = 0; p < pages; ++p)
      words[p * (kPage / sizeof(uint64_t))] =
          p < 16 && p % 4 == 3 ? 0 : o << 32 | (p + 1);
  }
  WriteThroughNull();
  return 0;
}
