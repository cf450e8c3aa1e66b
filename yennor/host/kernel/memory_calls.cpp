// Memory object and address space calls.
#include "kernel/kernel_state.h"
#include "kernel/user_access.h"

namespace yhost {
namespace {

// Beyond this the stand-in refuses to back a memory object.
constexpr uint64_t kMaxMemoryObjectSize = uint64_t{1} << 30;
constexpr uint64_t kPageSize = 4096;

}  // namespace

uint64_t Kernel::State::MemoryObjectCreate(const YMemoryObjectCreateReq& req,
                                           UserSpace& user, CallRecord&) {
  if (req.size == 0) return vrnl::INVALID_ARGUMENT;
  if (req.size > kMaxMemoryObjectSize) return vrnl::EXHAUSTED;
  uint64_t handle;
  RET_ERR(WriteNextHandle(Addr(req.vmmo_cap), user, &handle));
  caps_.Insert(handle,
               Capability{kYennorPerm_All,
                          NewObject(ObjectKind::kMemoryObject, req.size)});
  return vrnl::OK;
}

uint64_t Kernel::State::AddressSpaceMap(const YAddressSpaceMapReq& req,
                                        UserSpace& user, CallRecord&) {
  Capability vmas, vmmo;
  RET_ERR(
      Resolve(req.vmas_cap, RecordSpec<YAddressSpaceMapReq>::vmas_cap, &vmas));
  RET_ERR(
      Resolve(req.vmmo_cap, RecordSpec<YAddressSpaceMapReq>::vmmo_cap, &vmmo));
  // The stand-in only maps where it chooses, and each object only once.
  if (req.vmas_offset != 0) return vrnl::UNIMPLEMENTED;
  Object& object = objects_[vmmo.object];
  if (object.mapped) return vrnl::UNIMPLEMENTED;

  // A mapping cannot be taken back, so refuse a bad result pointer before
  // mapping anything: writing back what is there already shows that the
  // address can be written without changing it.
  uint64_t old_value;
  const UserWrite rewrite{Addr(req.vaddr), &old_value, sizeof(old_value)};
  if (!user.Read(Addr(req.vaddr), &old_value, sizeof(old_value)) ||
      !user.WriteAll({&rewrite, 1})) {
    return vrnl::INVALID_ARGUMENT;
  }
  const Result<uint64_t> addr =
      user.Map((object.size + kPageSize - 1) / kPageSize * kPageSize);
  if (!addr) return vrnl::EXHAUSTED;
  const UserWrite write{Addr(req.vaddr), &*addr, sizeof(*addr)};
  if (!user.WriteAll({&write, 1})) return vrnl::INVALID_ARGUMENT;
  object.mapped = true;
  return vrnl::OK;
}

}  // namespace yhost
