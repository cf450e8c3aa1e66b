// Construction, dispatch and the helpers every group of handlers shares.
#include "kernel/kernel.h"

#include <cstring>
#include <utility>

#include "kernel/call_table.h"
#include "kernel/kernel_state.h"
#include "kernel/write_capture.h"

namespace yhost {
namespace {

// Boot memory objects granted by the scenario are one page.
constexpr uint64_t kGrantedMemorySize = 0x1000;

template <typename Req>
Req Decode(const uint64_t* fields) {
  Req req;
  std::memcpy(&req, fields, sizeof(req));
  return req;
}

// The call's fields as the image laid them out, when it has a record layout
// (`info`, the call's entry) and the record can be read.
CallRecord ReadRecord(const CallInfo* info, uint64_t number,
                      uint64_t record_addr, UserSpace& user) {
  CallRecord record;
  record.number = number;
  record.record_addr = record_addr;
  record.fields_read = info != nullptr &&
                       user.Read(record_addr, record.fields, info->record_size);
  return record;
}

}  // namespace

// Precondition: CheckScenario(scenario) succeeded.
Kernel::State::State(const Scenario& scenario) {
  std::vector<uint64_t> pinned;
  for (const InitMessage& message : scenario.messages) {
    for (const CapGrant& grant : message.caps) {
      if (grant.pinned != 0) pinned.push_back(grant.pinned);
    }
  }
  caps_.Reserve(pinned);
  process_ = NewObject(ObjectKind::kProcess);
  address_space_ = NewObject(ObjectKind::kAddressSpace);
  init_port_ = NewPort();
  init_port_handle_ = caps_.NextFree(caps_.next());
  caps_.Insert(init_port_handle_, Capability{kYennorPerm_All, init_port_});

  Capability grants[kMaxMessageCaps];
  for (const InitMessage& message : scenario.messages) {
    // Each copy is granted objects of its own; a pinned message has one.
    for (uint64_t copy = 0; copy < message.count; ++copy) {
      for (size_t i = 0; i < message.caps.size(); ++i) {
        const CapGrant& grant = message.caps[i];
        grants[i] = Capability{kYennorPerm_All, GrantObject(grant.kind), 0};
        if (grant.pinned != 0) {
          pins_.push_back(grant.pinned);
          grants[i].pin = static_cast<uint32_t>(pins_.size());
        }
      }
      // Found after the grants: a port granted grows ports_.
      PortQueue& queue =
          message.late ? late_ : ports_[objects_[init_port_].port];
      Queue(queue, message.bytes, {grants, message.caps.size()});
    }
  }
}

void Kernel::State::Dispatch(CallRecord& record, UserSpace& user) {
#define Y_DISPATCH(name, ...)                                                \
  case kYennor##name:                                                        \
    record.result = name(Decode<Y##name##Req>(record.fields), user, record); \
    return;
  switch (record.number) { YENNOR_CALLS(Y_DISPATCH) }
#undef Y_DISPATCH
}

y_err_t Kernel::State::Resolve(y_cap_t handle, const FieldSpec& need,
                               Capability* out) const {
  const Capability* cap = caps_.Find(handle);
  if (cap == nullptr) return vrnl::CAP_NOT_FOUND;
  if (need.kind && objects_[cap->object].kind != *need.kind) {
    return vrnl::CAP_WRONG_TYPE;
  }
  if ((cap->rights & need.rights) != need.rights) {
    return vrnl::CAP_PERMISSION_DENIED;
  }
  *out = *cap;
  return vrnl::OK;
}

bool Kernel::State::PlanHandles(std::span<const Capability> caps,
                                uint64_t* handles) const {
  uint64_t next = caps_.next();
  for (const Capability& cap : caps) {
    if (cap.pin != 0) {
      *handles++ = pins_[cap.pin - 1];
      continue;
    }
    next = caps_.NextFree(next);
    if (next == 0) return false;
    *handles++ = next++;
  }
  return true;
}

y_err_t Kernel::State::WriteNextHandle(uint64_t out_addr, UserSpace& user,
                                       uint64_t* handle) const {
  const uint64_t next = caps_.NextFree(caps_.next());
  if (next == 0) return vrnl::EXHAUSTED;
  const UserWrite write{out_addr, &next, sizeof(next)};
  if (!user.WriteAll({&write, 1})) return vrnl::INVALID_ARGUMENT;
  *handle = next;
  return vrnl::OK;
}

ObjectId Kernel::State::NewObject(ObjectKind kind, uint64_t size) {
  Object object;
  object.kind = kind;
  object.size = size;
  objects_.push_back(object);
  return static_cast<ObjectId>(objects_.size() - 1);
}

ObjectId Kernel::State::NewPort() {
  const ObjectId id = NewObject(ObjectKind::kPort);
  objects_[id].port = static_cast<uint32_t>(ports_.size());
  ports_.emplace_back();
  return id;
}

ObjectId Kernel::State::GrantObject(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::kProcess:
      return process_;
    case ObjectKind::kAddressSpace:
      return address_space_;
    case ObjectKind::kPort:
      return NewPort();
    case ObjectKind::kMemoryObject:
      return NewObject(kind, kGrantedMemorySize);
    case ObjectKind::kEndpoint:
      break;
  }
  return NewObject(kind);
}

void Kernel::State::Queue(PortQueue& queue, std::span<const uint8_t> bytes,
                          std::span<const Capability> caps) {
  queue.Push(bytes, caps);
  queued_footprint_ += PortQueue::Footprint(bytes.size(), caps.size());
}

Result<Kernel> Kernel::Create(const Scenario& scenario) {
  YHOST_TRY(CheckScenario(scenario));
  return Kernel(std::make_unique<State>(scenario));
}

Kernel::Kernel(std::unique_ptr<State> state) : state_(std::move(state)) {}
Kernel::Kernel(Kernel&&) noexcept = default;
Kernel& Kernel::operator=(Kernel&&) noexcept = default;
Kernel::~Kernel() = default;

uint64_t Kernel::init_port() const { return state_->init_port_handle_; }

void Kernel::InjectFaults(std::vector<Injection> injections) {
  injector_ = FaultInjector(std::move(injections));
}

CallRecord Kernel::Handle(uint64_t number, uint64_t record_addr,
                          UserSpace& user) {
  if (const std::optional<uint64_t> error = injector_.Next(number))
    return Inject(number, record_addr, user, *error);
  const CallInfo* info = FindCall(number);
  CallRecord record = ReadRecord(info, number, record_addr, user);
  if (info == nullptr) {
    record.result = vrnl::UNIMPLEMENTED;
  } else if (!record.fields_read) {
    record.result = vrnl::INVALID_ARGUMENT;
  } else {
    WriteCapture capture(user, *info, record);
    state_->Dispatch(record, capture);
    // A failed call may have written before it failed (a map checks its
    // result pointer first); it handed nothing back.
    if (record.result != vrnl::OK) record.written_mask = 0;
  }
  record.unread_messages = unread_messages();
  return record;
}

CallRecord Kernel::Inject(uint64_t number, uint64_t record_addr,
                          UserSpace& user, uint64_t error) {
  CallRecord record = ReadRecord(FindCall(number), number, record_addr, user);
  record.result = error;
  record.injected = true;
  record.unread_messages = unread_messages();
  return record;
}

uint64_t Kernel::unread_messages() const {
  return state_->ports_[state_->objects_[state_->init_port_].port].size();
}

}  // namespace yhost
