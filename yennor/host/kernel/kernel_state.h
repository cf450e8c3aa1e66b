// The model's state and its call handlers, shared by the handler sources of
// each group of calls; private to the kernel library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/cap_table.h"
#include "kernel/field_spec.h"
#include "kernel/kernel.h"
#include "kernel/objects.h"
#include "kernel/port_queue.h"
#include "varnel/status/error.h"
#include "ycall.h"

namespace yhost {

struct Kernel::State {
  // Queued messages may take this much stand-in memory before sends are
  // refused, so an image that sends in a loop cannot exhaust the host.
  static constexpr uint64_t kQueueBudget = uint64_t{64} << 20;

  explicit State(const Scenario& scenario);

  // Runs the handler for `record.number` on the fields already read.
  void Dispatch(CallRecord& record, UserSpace& user);

  // One handler per call of YENNOR_CALLS, defined in the source of its
  // group. Returns the result for rax (for an exit, the status).
#define Y_HANDLER_DECL(name, ...) \
  uint64_t name(const Y##name##Req& req, UserSpace& user, CallRecord& record);
  YENNOR_CALLS(Y_HANDLER_DECL)
#undef Y_HANDLER_DECL

  // Port receive and poll share everything but the empty port.
  uint64_t Receive(const YPortRecvReq& req, bool poll, UserSpace& user,
                   CallRecord& record);
  uint64_t Deliver(PortQueue& queue, const YPortRecvReq& req,
                   uint64_t room_bytes, uint64_t room_caps, UserSpace& user,
                   CallRecord& record);
  // Moves the scenario's late messages onto the (empty) init port.
  void ReleaseLate();

  // The capability `handle` names, checked for the object kind and rights
  // its record field declares.
  y_err_t Resolve(y_cap_t handle, const FieldSpec& need, Capability* out) const;
  // Checks that a send may carry `handles` (each named, transmittable, and
  // listed once) and copies their capabilities to `moved`.
  y_err_t CheckTransmitted(std::span<const uint64_t> handles,
                           Capability* moved) const;
  // Picks the handles `caps` get when delivered, without issuing them;
  // false when the table is full.
  bool PlanHandles(std::span<const Capability> caps, uint64_t* handles) const;
  // Writes the handle the next new capability gets to `out_addr`; the
  // caller inserts the capability once this succeeded.
  y_err_t WriteNextHandle(uint64_t out_addr, UserSpace& user,
                          uint64_t* handle) const;

  ObjectId NewObject(ObjectKind kind, uint64_t size = 0);
  ObjectId NewPort();
  // The object a scenario grant names: the image's own, or a fresh one.
  ObjectId GrantObject(ObjectKind kind);
  void Queue(PortQueue& queue, std::span<const uint8_t> bytes,
             std::span<const Capability> caps);

  std::vector<Object> objects_;
  std::vector<PortQueue> ports_;
  CapTable caps_;
  std::vector<uint64_t> pins_;  // pinned handle values; Capability::pin - 1
  PortQueue late_;              // empty once released
  ObjectId process_ = kNoObject;
  ObjectId address_space_ = kNoObject;
  ObjectId init_port_ = kNoObject;
  uint64_t init_port_handle_ = 0;
  uint64_t queued_footprint_ = 0;
  std::vector<uint8_t> send_buffer_;  // reused by every send
  // What keeping the lines written so far costs whoever keeps them: the
  // tracer keeps every one for the run's result.
  uint64_t debug_cost_ = 0;
};

}  // namespace yhost
