// The call table, expanded from YENNOR_CALLS so that it cannot drift from
// the records the image builds.
#include "kernel/call_table.h"

#include <type_traits>

#include "ycall.h"

namespace yhost {
namespace {

#define Y_CALL_FIELD(type, name, ...) \
  CallField { #name, std::is_pointer_v < type>, Y_FIELD_SPEC(__VA_ARGS__) }
#define Y_ONE(type, name, ...) 1
#define Y_PLUS() +
#define Y_CALL_INFO(name, doc, ...)                \
  CallInfo{kYennor##name,                          \
           "Y" #name,                              \
           doc,                                    \
           sizeof(Y##name##Req),                   \
           Y_FOR_EACH(Y_ONE, Y_PLUS, __VA_ARGS__), \
           {Y_FOR_EACH(Y_CALL_FIELD, Y_COMMA, __VA_ARGS__)}},

constexpr CallInfo kCalls[] = {YENNOR_CALLS(Y_CALL_INFO)};

#undef Y_CALL_INFO
#undef Y_PLUS
#undef Y_ONE
#undef Y_CALL_FIELD

struct NumberName {
  uint64_t number;
  const char* name;
};

#define Y_NUMBER(constant) \
  NumberName { constant, #constant }

constexpr NumberName kNumberNames[] = {
    Y_NUMBER(kYennorProcessExit),
    Y_NUMBER(kYennorProcessSpawn),
    Y_NUMBER(kYennorThreadCreate),
    Y_NUMBER(kYennorThreadStart),
    Y_NUMBER(kYennorThreadExit),
    Y_NUMBER(kYennorThreadWait),
    Y_NUMBER(kYennorAddressSpaceMap),
    Y_NUMBER(kYennorAddressSpaceUnMap),
    Y_NUMBER(kYennorMemoryObjectCreate),
    Y_NUMBER(kYennorMemoryObjectCreatePhysical),
    Y_NUMBER(kYennorMemoryObjectCreateContiguous),
    Y_NUMBER(kYennorMemoryObjectDuplicate),
    Y_NUMBER(kYennorChannelCreate),
    Y_NUMBER(kYennorChannelSend),
    Y_NUMBER(kYennorChannelRecv),
    Y_NUMBER(kYennorChannelSendRecv),
    Y_NUMBER(kYennorPortCreate),
    Y_NUMBER(kYennorPortSend),
    Y_NUMBER(kYennorPortRecv),
    Y_NUMBER(kYennorPortPoll),
    Y_NUMBER(kYennorIrqRegister),
    Y_NUMBER(kYennorEndpointCreate),
    Y_NUMBER(kYennorEndpointSend),
    Y_NUMBER(kYennorEndpointRecv),
    Y_NUMBER(kYennorReplyPortSend),
    Y_NUMBER(kYennorReplyPortRecv),
    Y_NUMBER(kYennorEndpointCall),
    Y_NUMBER(kYennorCapDuplicate),
    Y_NUMBER(kYennorMutexCreate),
    Y_NUMBER(kYennorMutexLock),
    Y_NUMBER(kYennorMutexRelease),
    Y_NUMBER(kYennorDebug),
};

#undef Y_NUMBER

}  // namespace

std::span<const CallInfo> AllCalls() { return kCalls; }

const CallInfo* FindCall(uint64_t number) {
  for (const CallInfo& info : kCalls) {
    if (info.number == number) return &info;
  }
  return nullptr;
}

const char* CallNumberName(uint64_t number) {
  for (const NumberName& entry : kNumberNames) {
    if (entry.number == number) return entry.name;
  }
  return nullptr;
}

}  // namespace yhost
