#include "kernel/call_table.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel.h"
#include "varnel/status/error.h"
#include "ycall.h"

namespace yhost {
namespace {

// The records as the kernel reads them; '*' marks a pointer field.
struct ExpectedCall {
  uint64_t number;
  const char* name;
  uint64_t size;
  const char* fields;
};

constexpr ExpectedCall kExpected[] = {
    {0x01, "YProcessExit", 8, "code"},
    {0x21, "YAddressSpaceMap", 32, "vmas_cap vmas_offset vmmo_cap *vaddr"},
    {0x30, "YMemoryObjectCreate", 16, "size *vmmo_cap"},
    {0x50, "YPortCreate", 8, "*port_cap"},
    {0x51, "YPortSend", 40, "port_cap num_bytes *data num_caps *caps"},
    {0x52, "YPortRecv", 40, "port_cap *num_bytes *data *num_caps *caps"},
    {0x53, "YPortPoll", 40, "port_cap *num_bytes *data *num_caps *caps"},
    {0x70, "YCapDuplicate", 24, "cap_in perm_mask *cap_out"},
    {0x10000, "YDebug", 8, "*message"},
};

std::string FieldList(const CallInfo& info) {
  std::string out;
  for (int i = 0; i < info.field_count; ++i) {
    if (i != 0) out += ' ';
    if (info.fields[i].is_pointer) out += '*';
    out += info.fields[i].name;
  }
  return out;
}

TEST(CallTableTest, MatchesTheRecords) {
  ASSERT_EQ(AllCalls().size(), std::size(kExpected));
  for (const ExpectedCall& expected : kExpected) {
    SCOPED_TRACE(expected.name);
    const CallInfo* info = FindCall(expected.number);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->number, expected.number);
    EXPECT_EQ(info->name, expected.name);
    EXPECT_EQ(info->record_size, expected.size);
    EXPECT_EQ(info->record_size, 8u * info->field_count);
    EXPECT_EQ(FieldList(*info), expected.fields);
  }
}

// Each handle field with the kind and rights the model checks it for; the
// model has no other source for them.
TEST(CallTableTest, FieldsCarryTheirRoles) {
  using R = FieldRole;
  const struct {
    uint64_t number;
    int field;
    FieldRole role;
    std::optional<ObjectKind> kind;
    y_perm_t rights;
  } cases[] = {
      {kYennorAddressSpaceMap, 0, R::kHandle, ObjectKind::kAddressSpace,
       kYennorPerm_Write},
      {kYennorAddressSpaceMap, 1, R::kValue, std::nullopt, kYennorPerm_None},
      {kYennorAddressSpaceMap, 2, R::kHandle, ObjectKind::kMemoryObject,
       kYennorPerm_None},
      {kYennorMemoryObjectCreate, 1, R::kNewHandle, ObjectKind::kMemoryObject,
       kYennorPerm_None},
      {kYennorPortCreate, 0, R::kNewHandle, ObjectKind::kPort,
       kYennorPerm_None},
      {kYennorPortSend, 0, R::kHandle, ObjectKind::kPort, kYennorPerm_Write},
      {kYennorPortSend, 4, R::kSentHandles, std::nullopt, kYennorPerm_Transmit},
      {kYennorPortRecv, 0, R::kHandle, ObjectKind::kPort, kYennorPerm_Read},
      {kYennorPortRecv, 4, R::kValue, std::nullopt, kYennorPerm_None},
      {kYennorPortPoll, 0, R::kHandle, ObjectKind::kPort, kYennorPerm_Read},
      {kYennorCapDuplicate, 0, R::kHandle, std::nullopt, kYennorPerm_Duplicate},
      {kYennorCapDuplicate, 1, R::kPerms, std::nullopt, kYennorPerm_None},
      {kYennorCapDuplicate, 2, R::kNewHandle, std::nullopt, kYennorPerm_None},
      {kYennorDebug, 0, R::kText, std::nullopt, kYennorPerm_None},
  };
  for (const auto& c : cases) {
    const CallInfo* info = FindCall(c.number);
    ASSERT_NE(info, nullptr) << c.number;
    SCOPED_TRACE(std::string(info->name) + " field " + std::to_string(c.field));
    const FieldSpec& spec = info->fields[c.field].spec;
    EXPECT_EQ(spec.role, c.role);
    EXPECT_EQ(spec.kind, c.kind);
    EXPECT_EQ(spec.rights, c.rights);
  }
  // The compile-time view the handlers use is the same declaration.
  static_assert(RecordSpec<YPortSendReq>::port_cap.rights == kYennorPerm_Write);
  static_assert(RecordSpec<YCapDuplicateReq>::perm_mask.role == R::kPerms);
}

TEST(CallTableTest, EveryCallSaysWhatItDoes) {
  for (const CallInfo& info : AllCalls()) {
    EXPECT_GT(info.doc.size(), 10u) << info.name;
    EXPECT_TRUE(info.doc.ends_with(".")) << info.name;
  }
}

TEST(CallTableTest, UndeclaredNumbersHaveNoEntry) {
  for (uint64_t number : {uint64_t{0}, kYennorThreadCreate,
                          kYennorAddressSpaceUnMap, uint64_t{0x1234}}) {
    EXPECT_EQ(FindCall(number), nullptr) << number;
  }
}

TEST(CallTableTest, NamesEveryNumberOfTheFullTable) {
  const struct {
    uint64_t number;
    const char* name;
  } cases[] = {
      {0x02, "kYennorProcessSpawn"},
      {0x10, "kYennorThreadCreate"},
      {kYennorAddressSpaceUnMap, "kYennorAddressSpaceUnMap"},
      {0x38, "kYennorMemoryObjectDuplicate"},
      {0x43, "kYennorChannelSendRecv"},
      {0x58, "kYennorIrqRegister"},
      {0x65, "kYennorEndpointCall"},
      {0x82, "kYennorMutexRelease"},
      {0x10000, "kYennorDebug"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(CallNumberName(c.number), nullptr) << c.name;
    EXPECT_STREQ(CallNumberName(c.number), c.name);
  }
  for (uint64_t number : {0x0, 0x3, 0x14, 0x1234, 0x10001}) {
    EXPECT_EQ(CallNumberName(number), nullptr) << number;
  }
}

TEST(CallTableTest, CallNamesAndLabels) {
  const struct {
    uint64_t number;
    std::optional<std::string_view> name;
    const char* label;
  } cases[] = {
      {kYennorPortPoll, "YPortPoll", "YPortPoll"},
      {kYennorDebug, "YDebug", "YDebug"},
      {kYennorThreadCreate, "kYennorThreadCreate", "kYennorThreadCreate"},
      {0x1234, std::nullopt, "call 0x1234"},
      {0, std::nullopt, "call 0x0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CallName(c.number), c.name) << c.label;
    EXPECT_EQ(CallLabel(c.number), c.label);
  }
}

TEST(CallTableTest, DeclaredCallsAreNamedAfterTheirConstant) {
  for (const CallInfo& info : AllCalls()) {
    ASSERT_NE(CallNumberName(info.number), nullptr) << info.name;
    EXPECT_EQ("kYennor" + std::string(info.name.substr(1)),
              CallNumberName(info.number));
  }
}

TEST(CallTableTest, NumbersByNameWithOrWithoutThePrefix) {
  const struct {
    const char* name;
    std::optional<uint64_t> number;
  } cases[] = {
      {"YPortPoll", kYennorPortPoll},
      {"PortPoll", kYennorPortPoll},
      {"YDebug", kYennorDebug},
      {"ThreadCreate", kYennorThreadCreate},
      {"YThreadCreate", kYennorThreadCreate},
      {"kYennorPortPoll", std::nullopt},
      {"YYPortPoll", std::nullopt},
      {"portpoll", std::nullopt},
      {"Y", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CallNumberByName(c.name), c.number) << c.name;
}

// A call failed when it returned an error code that is not one of its
// answers (EMPTY is a poll's, the port drained, but no other call's), or
// when it was refused by an injection whatever it returned.
TEST(CallTableTest, FailedCallsAreThoseReturningNoAnswerOfTheirs) {
  using E = CallRecord::Ending;
  const struct {
    uint64_t number;
    uint64_t result;
    E ending;
    bool injected;
    bool returned_error, failed;
  } cases[] = {
      {kYennorPortPoll, vrnl::OK, E::kNone, false, false, false},
      {kYennorPortPoll, vrnl::EMPTY, E::kNone, false, true, false},
      {kYennorPortPoll, vrnl::EMPTY, E::kNone, true, true, true},
      {kYennorPortPoll, vrnl::CAP_NOT_FOUND, E::kNone, false, true, true},
      {kYennorPortRecv, vrnl::EMPTY, E::kNone, false, true, true},
      {kYennorDebug, vrnl::EMPTY, E::kNone, false, true, true},
      {kYennorDebug, vrnl::INVALID_ARGUMENT, E::kNone, false, true, true},
      {kYennorProcessExit, vrnl::EMPTY, E::kExit, false, false, false},
      {kYennorThreadCreate, vrnl::UNIMPLEMENTED, E::kNone, false, true, true},
      {0x1234, vrnl::EMPTY, E::kNone, false, true, true},
  };
  for (const auto& c : cases) {
    CallRecord call;
    call.number = c.number;
    call.result = c.result;
    call.ending = c.ending;
    call.injected = c.injected;
    SCOPED_TRACE(CallLabel(c.number) + " = " + std::to_string(c.result) +
                 (c.injected ? " injected" : ""));
    EXPECT_EQ(call.returned_error(), c.returned_error);
    EXPECT_EQ(call.failed(), c.failed);
  }
}

}  // namespace
}  // namespace yhost
