// Capability calls.
#include "kernel/kernel_state.h"
#include "kernel/user_access.h"

namespace yhost {

uint64_t Kernel::State::CapDuplicate(const YCapDuplicateReq& req,
                                     UserSpace& user, CallRecord&) {
  Capability cap;
  RET_ERR(Resolve(req.cap_in, RecordSpec<YCapDuplicateReq>::cap_in, &cap));
  uint64_t handle;
  RET_ERR(WriteNextHandle(Addr(req.cap_out), user, &handle));
  caps_.Insert(handle, Capability{cap.rights & req.perm_mask, cap.object});
  return vrnl::OK;
}

}  // namespace yhost
