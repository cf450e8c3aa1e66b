// Allocation from the process's heap: one 64 KiB arena, made on first use.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Never returns null: a request that does not fit ends the process with
// status 0xBEEF, and an arena that cannot be made ends it with the kernel's
// error. Blocks are not aligned and are never given back.
void* malloc(size_t size);

#ifdef __cplusplus
}
#endif
