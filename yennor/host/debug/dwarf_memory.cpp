#include "debug/dwarf_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
}

namespace yhost {
namespace {

// More than libdw takes to read the line tables of a large image. Mapped
// apart from malloc's heap, and never touched: it takes address space and
// commit charge, what a refused allocation lacked, and no memory; and its
// unmapping moves none of malloc's thresholds.
constexpr size_t kCushionSize = size_t{4} << 20;
// libdw's frames are large (read_srclines takes 150 KiB), and a stack that
// cannot grow for want of address space faults: the stack is grown by this
// much beforehand, into address space just given back for it. It stays
// grown.
constexpr size_t kStackReserve = size_t{512} << 10;
// yennor-run's exit code for a failure of its own.
constexpr int kStandInFailure = 4;

thread_local int tScopes = 0;
thread_local void* tCushion = nullptr;
thread_local bool tStackGrown = false;

// Touches the stack kStackReserve below the caller's frame: the one fault
// grows the stack's mapping down to there at once, and the pages between
// are faulted in only as they are used.
[[gnu::noinline]] void GrowStack() {
  volatile char* below =
      static_cast<char*>(__builtin_frame_address(0)) - kStackReserve;
  *below = 0;
}

// Maps `size` bytes of fresh memory; throws std::bad_alloc when refused.
void* MapCushion(size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

void GiveBackCushion() {
  if (tCushion != nullptr) munmap(tCushion, kCushionSize);
  tCushion = nullptr;
}

// After Linux refused an allocation: outside a cushion's scope, the null
// pointer; inside, the allocation tried again with the cushion given
// back, or, with none left, the stand-in's end.
template <typename Allocate>
void* Refused(Allocate allocate) {
  if (tScopes == 0) return nullptr;
  if (tCushion != nullptr) {
    GiveBackCushion();
    if (void* block = allocate()) return block;
  }
  static const char kLine[] = "yennor-run: failed: out of memory\n";
  ssize_t ignored = write(2, kLine, sizeof(kLine) - 1);
  (void)ignored;
  _exit(kStandInFailure);
}

}  // namespace

DwarfMemory::DwarfMemory() {
  if (tScopes == 0 && !tStackGrown) {
    munmap(MapCushion(kStackReserve), kStackReserve);
    GrowStack();
    tStackGrown = true;
  }
  if (tScopes == 0) tCushion = MapCushion(kCushionSize);
  ++tScopes;
}

DwarfMemory::~DwarfMemory() {
  if (--tScopes == 0) GiveBackCushion();
}

}  // namespace yhost

extern "C" {

void* __wrap_malloc(size_t size) {
  void* block = __real_malloc(size);
  if (block != nullptr || size == 0) return block;
  return yhost::Refused([size] { return __real_malloc(size); });
}

void* __wrap_calloc(size_t count, size_t size) {
  void* block = __real_calloc(count, size);
  if (block != nullptr || count == 0 || size == 0) return block;
  return yhost::Refused([count, size] { return __real_calloc(count, size); });
}

// realloc(block, 0) frees the block and may return null.
void* __wrap_realloc(void* block, size_t size) {
  void* moved = __real_realloc(block, size);
  if (moved != nullptr || size == 0) return moved;
  return yhost::Refused([block, size] { return __real_realloc(block, size); });
}

}  // extern "C"
