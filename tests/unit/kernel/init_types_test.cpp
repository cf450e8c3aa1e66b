#include "kernel/init_types.h"

#include <gtest/gtest.h>

#include "tobrin/init.h"

namespace yhost {
namespace {

// The type table as the program and whoever starts it agree on it.
TEST(InitTypesTest, TableHoldsEveryTypeWithItsSlotAndKind) {
  const InitType expected[] = {
      {0x40000000, "kInitSelfProc", "gSelfProcCap", ObjectKind::kProcess},
      {0x40000001, "kInitSelfVmas", "gSelfVmasCap", ObjectKind::kAddressSpace},
      {0x41000000, "kInitEndpoint", "gInitEndpointCap", ObjectKind::kEndpoint},
      {0x42000000, "kInitBootVessirVmmo", "gBootVessirVmmoCap",
       ObjectKind::kMemoryObject},
      {0x42000001, "kInitBootQuellmereVmmo", "gBootQuellmereVmmoCap",
       ObjectKind::kMemoryObject},
      {0x42000002, "kInitBootPciVmmo", "gBootPciVmmoCap",
       ObjectKind::kMemoryObject},
      {0x42000003, "kInitBootFramebufferVmmo", "gBootFramebufferVmmoCap",
       ObjectKind::kMemoryObject},
  };
  const std::span<const InitType> table = AllInitTypes();
  ASSERT_EQ(table.size(), std::size(expected));
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(expected[i].constant);
    EXPECT_EQ(table[i].type, expected[i].type);
    EXPECT_EQ(table[i].constant, expected[i].constant);
    EXPECT_EQ(table[i].slot, expected[i].slot);
    EXPECT_EQ(table[i].kind, expected[i].kind);
    EXPECT_EQ(FindInitType(expected[i].type), &table[i]);
    EXPECT_EQ("k" + std::string(table[i].name()), expected[i].constant);
    EXPECT_EQ(FindInitTypeByName(table[i].name()), &table[i]);
  }
}

// The runtime's constants come from the same rows.
static_assert(kInitSelfProc == 0x40000000);
static_assert(kInitSelfVmas == 0x40000001);
static_assert(kInitEndpoint == 0x41000000);
static_assert(kInitBootVessirVmmo == 0x42000000);
static_assert(kInitBootQuellmereVmmo == 0x42000001);
static_assert(kInitBootPciVmmo == 0x42000002);
static_assert(kInitBootFramebufferVmmo == 0x42000003);

TEST(InitTypesTest, OtherTypesHaveNoEntry) {
  for (uint64_t type : {uint64_t{0}, uint64_t{7}, uint64_t{0x40000002},
                        uint64_t{0x42000004}, uint64_t{0x140000000}}) {
    EXPECT_EQ(FindInitType(type), nullptr) << type;
  }
  for (std::string_view name : {"", "kInitSelfProc", "initselfproc", "Init"}) {
    EXPECT_EQ(FindInitTypeByName(name), nullptr) << name;
  }
}

TEST(ObjectKindTest, ShortNamesRoundTrip) {
  const struct {
    ObjectKind kind;
    std::string_view name;
  } cases[] = {
      {ObjectKind::kProcess, "proc"},      {ObjectKind::kAddressSpace, "vmas"},
      {ObjectKind::kEndpoint, "endpoint"}, {ObjectKind::kMemoryObject, "vmmo"},
      {ObjectKind::kPort, "port"},
  };
  ASSERT_EQ(AllObjectKinds().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(AllObjectKinds()[i], cases[i].kind);
    EXPECT_EQ(KindName(cases[i].kind), cases[i].name);
    EXPECT_EQ(FindKind(cases[i].name), cases[i].kind);
  }
  for (std::string_view name : {"", "Proc", "process", "port@1", "any"}) {
    EXPECT_EQ(FindKind(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace yhost
