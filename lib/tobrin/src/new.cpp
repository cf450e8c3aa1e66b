// Allocation operators over the process heap. The heap never takes memory
// back, so the deletes do nothing and freed space is not reused.
#include <stdint.h>
#include <stdlib.h>

void* operator new(uint64_t size) { return malloc(size); }

void* operator new[](uint64_t size) { return malloc(size); }

// Without sized deallocation the compiler calls this one for `delete p`.
void operator delete(void*) {}

void operator delete(void*, uint64_t) {}

void operator delete[](void*) {}

void operator delete[](void*, uint64_t) {}
