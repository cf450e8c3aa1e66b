// Drops one result, chosen by a -D flag; compiled by the NoDiscard tests.
#include "varnel/status/error_or.h"
#include "ycall.h"

vrnl::ErrorCode Code() { return vrnl::OK; }
vrnl::ErrorOr<int> Holder() { return 1; }

void Drop() {
#if defined(DROP_ERROR_CODE)
  Code();
#elif defined(DROP_ERROR_OR)
  Holder();
#elif defined(DROP_KERNEL_CALL)
  YDebug("dropped");
#elif defined(DROP_EXIT)
  YProcessExit(0);
#endif
}
