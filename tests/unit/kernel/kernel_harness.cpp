#include "kernel_harness.h"

#include <cstring>
#include <stdexcept>

#include "ytypes.h"

namespace yhost {
namespace {

constexpr uint64_t kMemorySize = 4 << 20;

}  // namespace

InitMessage InitMsg(uint64_t type, ObjectKind kind, uint64_t pinned,
                    bool late) {
  InitMessage message;
  message.bytes = InitTypeBytes(type);
  message.caps.push_back(CapGrant{kind, pinned});
  message.late = late;
  return message;
}

uint64_t Received::type() const {
  uint64_t value = 0;
  std::memcpy(&value, bytes.data(), bytes.size() < 8 ? bytes.size() : 8);
  return value;
}

Kernel Built(const Scenario& scenario) {
  Result<Kernel> kernel = Kernel::Create(scenario);
  if (!kernel) throw std::invalid_argument(kernel.error());
  return std::move(*kernel);
}

KernelHarness::KernelHarness(const Scenario& scenario)
    : memory_(kMemorySize), kernel_(Built(scenario)) {}

uint64_t KernelHarness::Alloc(uint64_t size) {
  const uint64_t addr = next_;
  next_ += (size + 15) / 16 * 16;
  return addr;
}

uint64_t KernelHarness::Put(uint64_t value) {
  const uint64_t addr = Alloc(8);
  memory_.Poke(addr, &value, 8);
  return addr;
}

uint64_t KernelHarness::Get(uint64_t addr) const {
  uint64_t value;
  memory_.Peek(addr, &value, 8);
  return value;
}

CallRecord KernelHarness::Call(uint64_t number,
                               std::initializer_list<uint64_t> fields) {
  const uint64_t record = Alloc(8 * fields.size());
  memory_.Poke(record, fields.begin(), 8 * fields.size());
  return kernel_.Handle(number, record, memory_);
}

Received KernelHarness::Take(uint64_t number, uint64_t port,
                             uint64_t room_bytes, uint64_t room_caps) {
  return TakeWith(number, port, room_bytes, room_caps, [](TakeLayout&) {});
}

Received KernelHarness::Finish(uint64_t result, const TakeLayout& layout,
                               uint64_t room_bytes, uint64_t room_caps) {
  Received out{result, room_bytes, room_caps, {}, {}};
  memory_.Read(layout.num_bytes, &out.num_bytes, 8);
  memory_.Read(layout.num_caps, &out.num_caps, 8);
  if (result != 0) return out;
  out.bytes.resize(out.num_bytes);
  out.caps.resize(out.num_caps);
  memory_.Read(layout.data, out.bytes.data(), out.num_bytes);
  memory_.Read(layout.caps, out.caps.data(), 8 * out.num_caps);
  return out;
}

uint64_t KernelHarness::Send(uint64_t port, const std::vector<uint8_t>& bytes,
                             const std::vector<uint64_t>& caps) {
  const uint64_t data = Alloc(bytes.size());
  if (!bytes.empty()) memory_.Poke(data, bytes.data(), bytes.size());
  const uint64_t handles = Alloc(8 * caps.size());
  if (!caps.empty()) memory_.Poke(handles, caps.data(), 8 * caps.size());
  return Call(kYennorPortSend, {port, bytes.size(), data, caps.size(), handles})
      .result;
}

uint64_t KernelHarness::Duplicate(uint64_t cap, uint64_t mask,
                                  uint64_t* result) {
  const uint64_t out = Put(0);
  const uint64_t err = Call(kYennorCapDuplicate, {cap, mask, out}).result;
  if (result != nullptr) *result = err;
  return err == 0 ? Get(out) : 0;
}

uint64_t KernelHarness::CreatePort() {
  const uint64_t out = Put(0);
  return Call(kYennorPortCreate, {out}).result == 0 ? Get(out) : 0;
}

uint64_t KernelHarness::CreateMemoryObject(uint64_t size) {
  const uint64_t out = Put(0);
  return Call(kYennorMemoryObjectCreate, {size, out}).result == 0 ? Get(out)
                                                                  : 0;
}

}  // namespace yhost
