#include "kernel/permissions.h"

#include <gtest/gtest.h>

#include "ytypes.h"

namespace yhost {
namespace {

TEST(PermissionsTest, MasksPrintByTheTablesNames) {
  const struct {
    uint64_t mask;
    const char* names;
  } cases[] = {
      {kYennorPerm_None, "None"},
      {kYennorPerm_All, "All"},
      {kYennorPerm_Write, "Write"},
      {kYennorPerm_Read | kYennorPerm_Write, "Write|Read"},
      {kYennorPerm_Transmit | kYennorPerm_Duplicate, "Transmit|Duplicate"},
      // All but some: the bits cleared.
      {~kYennorPerm_Write, "~Write"},
      {~(kYennorPerm_Write | kYennorPerm_Duplicate), "~Write|Duplicate"},
      // One bit, two rights on different kinds of object.
      {0x100, "SpawnProcess/Lock"},
      {0x300, "SpawnProcess/Lock|SpawnThread/Release"},
      // Bits no permission names.
      {0x4, "0x4"},
      {kYennorPerm_Read | 0x8000, "Read|0x8000"},
      {~uint64_t{0x4}, "~0x4"},
      // Half the bits: named as they are, not as their complement.
      {0x00000000ffffffff,
       "Write|Read|Transmit|Duplicate|SpawnProcess/Lock|"
       "SpawnThread/Release|0xfffffccc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PermissionNames(c.mask), c.names) << std::hex << c.mask;
}

}  // namespace
}  // namespace yhost
