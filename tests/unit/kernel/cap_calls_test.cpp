// Capability duplication.
#include <gtest/gtest.h>

#include "kernel_harness.h"
#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost {
namespace {

TEST(DuplicateTest, TheMaskLimitsTheNewCapability) {
  KernelHarness h(Scenario{{InitMsg(5, ObjectKind::kEndpoint)}});
  const uint64_t port = h.kernel().init_port();
  const uint64_t client = h.Duplicate(port, ~kYennorPerm_Read);
  EXPECT_EQ(client, 2u);
  EXPECT_EQ(h.Take(kYennorPortPoll, client).result,
            vrnl::CAP_PERMISSION_DENIED);
  EXPECT_EQ(h.Send(client, {1}, {}), vrnl::OK) << "write survives the mask";
  EXPECT_EQ(h.kernel().unread_messages(), 2u) << "the same port";
  // The original keeps its rights.
  EXPECT_EQ(h.Take(kYennorPortPoll, port).result, vrnl::OK);
}

TEST(DuplicateTest, RightsOnlyShrink) {
  KernelHarness h;
  const uint64_t port = h.kernel().init_port();
  const uint64_t narrow =
      h.Duplicate(port, kYennorPerm_Duplicate | kYennorPerm_Write);
  const uint64_t wider = h.Duplicate(narrow, kYennorPerm_All);
  ASSERT_NE(wider, 0u);
  EXPECT_EQ(h.Take(kYennorPortPoll, wider).result, vrnl::CAP_PERMISSION_DENIED);
  EXPECT_EQ(h.Send(wider, {}, {}), vrnl::OK);
}

TEST(DuplicateTest, Errors) {
  const struct {
    const char* what;
    bool no_duplicate_right;
    uint64_t cap_in;  // 0: the init port (or its reduced copy)
    bool bad_out;
    uint64_t expected;
  } cases[] = {
      {"no such handle", false, 40, false, vrnl::CAP_NOT_FOUND},
      {"no duplicate right", true, 0, false, vrnl::CAP_PERMISSION_DENIED},
      {"bad result pointer", false, 0, true, vrnl::INVALID_ARGUMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KernelHarness h;
    uint64_t cap = c.cap_in != 0 ? c.cap_in : h.kernel().init_port();
    if (c.no_duplicate_right) cap = h.Duplicate(cap, ~kYennorPerm_Duplicate);
    const uint64_t next = h.CreatePort() + 1;
    const uint64_t out = c.bad_out ? kBadAddr : h.Put(0);
    EXPECT_EQ(h.Call(kYennorCapDuplicate, {cap, kYennorPerm_All, out}).result,
              c.expected);
    EXPECT_EQ(h.CreatePort(), next) << "nothing was issued";
  }
}

}  // namespace
}  // namespace yhost
