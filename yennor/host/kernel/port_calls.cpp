// Port calls: create, send, receive and poll.
#include <algorithm>
#include <array>

#include "kernel/kernel_state.h"
#include "kernel/user_access.h"

namespace yhost {

uint64_t Kernel::State::PortCreate(const YPortCreateReq& req, UserSpace& user,
                                   CallRecord&) {
  if (ports_.size() >= kMaxPorts) return vrnl::EXHAUSTED;
  uint64_t handle;
  RET_ERR(WriteNextHandle(Addr(req.port_cap), user, &handle));
  caps_.Insert(handle, Capability{kYennorPerm_All, NewPort()});
  return vrnl::OK;
}

uint64_t Kernel::State::PortSend(const YPortSendReq& req, UserSpace& user,
                                 CallRecord&) {
  Capability port;
  RET_ERR(Resolve(req.port_cap, RecordSpec<YPortSendReq>::port_cap, &port));
  if (req.num_bytes > kMaxMessageBytes || req.num_caps > kMaxMessageCaps) {
    return vrnl::BUFFER_SIZE;
  }
  const uint64_t footprint = PortQueue::Footprint(req.num_bytes, req.num_caps);
  if (queued_footprint_ + footprint > kQueueBudget) return vrnl::EXHAUSTED;

  send_buffer_.resize(req.num_bytes);
  std::array<uint64_t, kMaxMessageCaps> handles;
  if ((req.num_bytes != 0 &&
       !user.Read(Addr(req.data), send_buffer_.data(), req.num_bytes)) ||
      (req.num_caps != 0 &&
       !user.Read(Addr(req.caps), handles.data(), req.num_caps * 8))) {
    return vrnl::INVALID_ARGUMENT;
  }
  std::array<Capability, kMaxMessageCaps> moved;
  RET_ERR(CheckTransmitted({handles.data(), req.num_caps}, moved.data()));
  for (uint64_t i = 0; i < req.num_caps; ++i) caps_.Remove(handles[i]);
  Queue(ports_[objects_[port.object].port], send_buffer_,
        {moved.data(), req.num_caps});
  return vrnl::OK;
}

y_err_t Kernel::State::CheckTransmitted(std::span<const uint64_t> handles,
                                        Capability* moved) const {
  for (size_t i = 0; i < handles.size(); ++i) {
    RET_ERR(Resolve(handles[i], RecordSpec<YPortSendReq>::caps, &moved[i]));
    if (std::find(handles.begin(), handles.begin() + i, handles[i]) !=
        handles.begin() + i) {
      return vrnl::INVALID_ARGUMENT;
    }
  }
  return vrnl::OK;
}

namespace {

// Filled in place: every message a drain delivers passes through here.
void NoteDelivery(std::span<const uint8_t> bytes,
                  std::span<const uint64_t> handles, CallRecord& record) {
  CallRecord::Delivery& delivery =
      record.delivered.emplace(CallRecord::Delivery{
          std::string(reinterpret_cast<const char*>(bytes.data()),
                      bytes.size()),
          handles.size()});
  std::copy_n(handles.begin(),
              std::min(handles.size(), CallRecord::Delivery::kShownCaps),
              delivery.caps);
}

}  // namespace

uint64_t Kernel::State::PortRecv(const YPortRecvReq& req, UserSpace& user,
                                 CallRecord& record) {
  return Receive(req, /*poll=*/false, user, record);
}

uint64_t Kernel::State::PortPoll(const YPortPollReq& req, UserSpace& user,
                                 CallRecord& record) {
  const YPortRecvReq recv{req.port_cap, req.num_bytes, req.data, req.num_caps,
                          req.caps};
  return Receive(recv, /*poll=*/true, user, record);
}

// Poll is serviced as a receive, so both must declare the same port.
static_assert(RecordSpec<YPortRecvReq>::port_cap.kind ==
                  RecordSpec<YPortPollReq>::port_cap.kind &&
              RecordSpec<YPortRecvReq>::port_cap.rights ==
                  RecordSpec<YPortPollReq>::port_cap.rights);

uint64_t Kernel::State::Receive(const YPortRecvReq& req, bool poll,
                                UserSpace& user, CallRecord& record) {
  Capability port;
  RET_ERR(Resolve(req.port_cap, RecordSpec<YPortRecvReq>::port_cap, &port));
  uint64_t room_bytes, room_caps;
  if (!ReadPair(user, Addr(req.num_bytes), Addr(req.num_caps), room_bytes,
                room_caps)) {
    return vrnl::INVALID_ARGUMENT;
  }
  PortQueue& queue = ports_[objects_[port.object].port];
  if (!queue.empty())
    return Deliver(queue, req, room_bytes, room_caps, user, record);

  const bool late_pending = port.object == init_port_ && !late_.empty();
  if (poll) {
    if (late_pending) ReleaseLate();
    return vrnl::EMPTY;
  }
  if (!late_pending) {
    // The image has one thread, so nothing can ever send to this port.
    record.ending = CallRecord::Ending::kDeadlock;
    return vrnl::OK;
  }
  ReleaseLate();
  const uint64_t result =
      Deliver(queue, req, room_bytes, room_caps, user, record);
  // A receive that fails changes nothing: the late messages stay pending.
  if (result != vrnl::OK) std::swap(queue, late_);
  return result;
}

void Kernel::State::ReleaseLate() {
  std::swap(ports_[objects_[init_port_].port], late_);
}

uint64_t Kernel::State::Deliver(PortQueue& queue, const YPortRecvReq& req,
                                uint64_t room_bytes, uint64_t room_caps,
                                UserSpace& user, CallRecord& record) {
  const MessageView message = queue.Front();
  if (message.bytes.size() > room_bytes || message.caps.size() > room_caps) {
    return vrnl::BUFFER_SIZE;
  }
  std::array<uint64_t, kMaxMessageCaps> handles;
  if (!PlanHandles(message.caps, handles.data())) return vrnl::EXHAUSTED;

  const uint64_t counts[2] = {message.bytes.size(), message.caps.size()};
  std::array<UserWrite, 4> writes;
  size_t n = 0;
  if (!message.bytes.empty()) {
    writes[n++] = {Addr(req.data), message.bytes.data(), counts[0]};
  }
  if (!message.caps.empty()) {
    writes[n++] = {Addr(req.caps), handles.data(), counts[1] * 8};
  }
  writes[n++] = {Addr(req.num_bytes), &counts[0], sizeof(counts[0])};
  writes[n++] = {Addr(req.num_caps), &counts[1], sizeof(counts[1])};
  if (!user.WriteAll({writes.data(), n})) return vrnl::INVALID_ARGUMENT;

  for (size_t i = 0; i < message.caps.size(); ++i) {
    caps_.Insert(handles[i], message.caps[i]);
  }
  NoteDelivery(message.bytes, {handles.data(), counts[1]}, record);
  queued_footprint_ -= PortQueue::Footprint(counts[0], counts[1]);
  queue.Pop();
  return vrnl::OK;
}

}  // namespace yhost
