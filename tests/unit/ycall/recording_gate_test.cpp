// The call layer against a gate that records what the kernel would see: the
// call number and the record's bytes at the address passed.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ycall.h"

namespace {

struct Presented {
  uint64_t number = 0;
  const void* record = nullptr;
  std::vector<uint64_t> words;  // the record read as 8-byte fields
};

Presented gPresented;
uint64_t gRecordWords = 0;  // how many words the gate copies out
y_err_t gGateResult = 0;

}  // namespace

y_err_t SysCall1(uint64_t number, const void* first) {
  gPresented.number = number;
  gPresented.record = first;
  const uint64_t* words = static_cast<const uint64_t*>(first);
  gPresented.words.assign(words, words + gRecordWords);
  return gGateResult;
}

namespace {

uint64_t U(const void* p) { return reinterpret_cast<uint64_t>(p); }

struct WrapperCase {
  const char* name;
  uint64_t number;
  std::vector<uint64_t> words;
  std::function<y_err_t()> call;
};

std::vector<WrapperCase> Cases() {
  static char data[16];
  static uint64_t out;
  static y_cap_t caps[2];
  static const char text[] = "abc";
  return {
      {"ProcessExit", 0x01, {48879}, [] { return YProcessExit(48879); }},
      {"AddressSpaceMap",
       0x21,
       {3, 0, 4, U(&out)},
       [] { return YAddressSpaceMap(3, 0, 4, &out); }},
      {"MemoryObjectCreate",
       0x30,
       {0x10000, U(&out)},
       [] { return YMemoryObjectCreate(0x10000, &out); }},
      {"PortCreate", 0x50, {U(&out)}, [] { return YPortCreate(&out); }},
      {"PortSend",
       0x51,
       {5, 7, U(data), 1, U(caps)},
       [] { return YPortSend(5, 7, data, 1, caps); }},
      {"PortRecv",
       0x52,
       {6, U(&out), U(data), U(&out), U(caps)},
       [] { return YPortRecv(6, &out, data, &out, caps); }},
      {"PortPoll",
       0x53,
       {6, U(&out), U(data), U(&out), U(caps)},
       [] { return YPortPoll(6, &out, data, &out, caps); }},
      {"CapDuplicate",
       0x70,
       {9, 0xFFFFFFFFFFFFFFFD, U(&out)},
       [] { return YCapDuplicate(9, 0xFFFFFFFFFFFFFFFD, &out); }},
      {"Debug", 0x10000, {U(text)}, [] { return YDebug(text); }},
  };
}

TEST(CallLayer, EachWrapperPresentsItsNumberAndFieldsInRecordOrder) {
  for (const WrapperCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    gGateResult = 0;
    gRecordWords = c.words.size();
    EXPECT_EQ(c.call(), 0u);
    EXPECT_EQ(gPresented.number, c.number);
    EXPECT_EQ(gPresented.words, c.words);
  }
}

TEST(CallLayer, PortSendRecordIsFortyBytesOfFiveFields) {
  char payload[7] = {};
  y_cap_t cap = 11;
  gRecordWords = 5;
  static_cast<void>(YPortSend(5, 7, payload, 1, &cap));
  EXPECT_EQ(gPresented.number, kYennorPortSend);
  EXPECT_EQ(sizeof(YPortSendReq), 40u);
  EXPECT_EQ(gPresented.words,
            (std::vector<uint64_t>{5, 7, U(payload), 1, U(&cap)}));
}

TEST(CallLayer, DebugPresentsTheTextsAddressNotACopy) {
  const char* text = "hello";
  gRecordWords = 1;
  static_cast<void>(YDebug(text));
  EXPECT_EQ(gPresented.number, 0x10000u);
  EXPECT_EQ(sizeof(YDebugReq), 8u);
  EXPECT_EQ(gPresented.words, std::vector<uint64_t>{U(text)});
}

TEST(CallLayer, ResultsReachTheCallerUntranslated) {
  gRecordWords = 0;
  for (y_err_t result : {y_err_t{5}, y_err_t{0x1002}, ~y_err_t{0}}) {
    gGateResult = result;
    EXPECT_EQ(YPortCreate(nullptr), result);
  }
}

TEST(CallLayer, NumbersAreDistinctAndUnMapHasItsOwn) {
  const uint64_t numbers[] = {kYennorProcessExit,
                              kYennorProcessSpawn,
                              kYennorThreadCreate,
                              kYennorThreadStart,
                              kYennorThreadExit,
                              kYennorThreadWait,
                              kYennorAddressSpaceMap,
                              kYennorAddressSpaceUnMap,
                              kYennorMemoryObjectCreate,
                              kYennorMemoryObjectCreatePhysical,
                              kYennorMemoryObjectCreateContiguous,
                              kYennorMemoryObjectDuplicate,
                              kYennorChannelCreate,
                              kYennorChannelSend,
                              kYennorChannelRecv,
                              kYennorChannelSendRecv,
                              kYennorPortCreate,
                              kYennorPortSend,
                              kYennorPortRecv,
                              kYennorPortPoll,
                              kYennorIrqRegister,
                              kYennorEndpointCreate,
                              kYennorEndpointSend,
                              kYennorEndpointRecv,
                              kYennorReplyPortSend,
                              kYennorReplyPortRecv,
                              kYennorEndpointCall,
                              kYennorCapDuplicate,
                              kYennorMutexCreate,
                              kYennorMutexLock,
                              kYennorMutexRelease,
                              kYennorDebug};
  for (size_t i = 0; i < std::size(numbers); ++i) {
    for (size_t j = i + 1; j < std::size(numbers); ++j) {
      EXPECT_NE(numbers[i], numbers[j]) << i << " and " << j;
    }
  }
}

// The kernel's numbers for every call and right, including those nothing
// here uses yet.
TEST(CallLayer, NumbersAndPermissionBitsHaveTheKernelsValues) {
  const struct {
    uint64_t value;
    uint64_t kernel;
  } cases[] = {
      {kYennorProcessExit, 0x01},
      {kYennorProcessSpawn, 0x02},
      {kYennorThreadCreate, 0x10},
      {kYennorThreadStart, 0x11},
      {kYennorThreadExit, 0x12},
      {kYennorThreadWait, 0x13},
      {kYennorAddressSpaceMap, 0x21},
      {kYennorMemoryObjectCreate, 0x30},
      {kYennorMemoryObjectCreatePhysical, 0x31},
      {kYennorMemoryObjectCreateContiguous, 0x32},
      {kYennorMemoryObjectDuplicate, 0x38},
      {kYennorChannelCreate, 0x40},
      {kYennorChannelSend, 0x41},
      {kYennorChannelRecv, 0x42},
      {kYennorChannelSendRecv, 0x43},
      {kYennorPortCreate, 0x50},
      {kYennorPortSend, 0x51},
      {kYennorPortRecv, 0x52},
      {kYennorPortPoll, 0x53},
      {kYennorIrqRegister, 0x58},
      {kYennorEndpointCreate, 0x60},
      {kYennorEndpointSend, 0x61},
      {kYennorEndpointRecv, 0x62},
      {kYennorReplyPortSend, 0x63},
      {kYennorReplyPortRecv, 0x64},
      {kYennorEndpointCall, 0x65},
      {kYennorCapDuplicate, 0x70},
      {kYennorMutexCreate, 0x80},
      {kYennorMutexLock, 0x81},
      {kYennorMutexRelease, 0x82},
      {kYennorDebug, 0x10000},
      {kYennorInvalidCapability, 0},
      {kYennorPerm_Write, 0x1},
      {kYennorPerm_Read, 0x2},
      {kYennorPerm_Transmit, 0x10},
      {kYennorPerm_Duplicate, 0x20},
      {kYennorPerm_SpawnProcess, 0x100},
      {kYennorPerm_SpawnThread, 0x200},
      {kYennorPerm_Lock, 0x100},
      {kYennorPerm_Release, 0x200},
      {kYennorPerm_None, 0},
      {kYennorPerm_All, 0xFFFFFFFFFFFFFFFF},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].value, cases[i].kernel) << "entry " << i;
  }
}

}  // namespace
