#include "kernel/scenario.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "kernel/kernel.h"
#include "kernel_harness.h"

namespace yhost {
namespace {

TEST(ScenarioTest, DefaultIsTheTypeTableInOrder) {
  const Scenario scenario = DefaultScenario();
  const struct {
    uint64_t type;
    ObjectKind kind;
  } expected[] = {
      {0x40000000, ObjectKind::kProcess},
      {0x40000001, ObjectKind::kAddressSpace},
      {0x41000000, ObjectKind::kEndpoint},
      {0x42000000, ObjectKind::kMemoryObject},
      {0x42000001, ObjectKind::kMemoryObject},
      {0x42000002, ObjectKind::kMemoryObject},
      {0x42000003, ObjectKind::kMemoryObject},
  };
  ASSERT_EQ(scenario.messages.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const InitMessage& message = scenario.messages[i];
    const InitMessage want = InitMsg(expected[i].type, expected[i].kind);
    EXPECT_EQ(message.bytes, want.bytes) << i;
    ASSERT_EQ(message.caps.size(), 1u);
    EXPECT_EQ(message.caps[0].kind, expected[i].kind) << i;
    EXPECT_EQ(message.caps[0].pinned, 0u);
    EXPECT_FALSE(message.late);
  }
}

TEST(ScenarioTest, KindForInitType) {
  const struct {
    uint64_t type;
    ObjectKind kind;
  } cases[] = {
      {0x40000000, ObjectKind::kProcess},
      {0x40000001, ObjectKind::kAddressSpace},
      {0x41000000, ObjectKind::kEndpoint},
      {0x42000002, ObjectKind::kMemoryObject},
      {0x42000003, ObjectKind::kMemoryObject},
      {0x42000004, ObjectKind::kEndpoint},
      {7, ObjectKind::kEndpoint},
      {0x140000000, ObjectKind::kEndpoint},  // whole 64-bit match
  };
  for (const auto& c : cases)
    EXPECT_EQ(KindForInitType(c.type), c.kind) << c.type;
}

InitMessage Sized(uint64_t num_bytes, uint64_t num_caps) {
  return InitMessage{std::vector<uint8_t>(num_bytes),
                     std::vector<CapGrant>(num_caps, {ObjectKind::kEndpoint})};
}

// `count` messages granting a port each; with the init port there are then
// `count` + 1 ports.
Scenario PortGrants(uint64_t count) {
  Scenario scenario;
  scenario.messages.assign(count, InitMsg(1, ObjectKind::kPort));
  return scenario;
}

TEST(ScenarioTest, ProblemsAreFoundBeforeAKernelIsBuilt) {
  const struct {
    const char* what;
    Scenario scenario;
    bool runnable;
  } cases[] = {
      {"empty", Scenario{}, true},
      {"largest message", {{Sized(kMaxMessageBytes, kMaxMessageCaps)}}, true},
      {"one byte too many", {{Sized(kMaxMessageBytes + 1, 1)}}, false},
      {"one cap too many", {{Sized(8, kMaxMessageCaps + 1)}}, false},
      {"distinct pins",
       {{InitMsg(1, ObjectKind::kPort, 3), InitMsg(2, ObjectKind::kPort, 4)}},
       true},
      {"pinned twice",
       {{InitMsg(1, ObjectKind::kPort, 3),
         InitMsg(2, ObjectKind::kProcess, 3, /*late=*/true)}},
       false},
      {"as many ports as there may be", PortGrants(kMaxPorts - 1), true},
      {"one port too many", PortGrants(kMaxPorts), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Status checked = CheckScenario(c.scenario);
    EXPECT_EQ(checked.ok(), c.runnable) << checked.error();
    const Result<Kernel> kernel = Kernel::Create(c.scenario);
    ASSERT_EQ(kernel.ok(), c.runnable);
    if (!c.runnable) EXPECT_EQ(kernel.error(), checked.error());
  }
}

InitMessage Counted(InitMessage message, uint64_t count) {
  message.count = count;
  return message;
}

// Each entry's copies, one by one.
Scenario Expanded(const Scenario& scenario) {
  Scenario out;
  for (const InitMessage& message : scenario.messages)
    out.messages.insert(out.messages.end(), message.count, Counted(message, 1));
  return out;
}

// A counted message is checked and queued as that many copies of it: the
// same verdict, naming the same message, and the same queue.
TEST(ScenarioTest, ACountedMessageIsItsCopiesOneByOne) {
  const InitMessage port = InitMsg(1, ObjectKind::kPort);
  InitMessage two_ports = port;
  two_ports.caps.push_back(port.caps[0]);
  const struct {
    const char* what;
    Scenario scenario;
  } cases[] = {
      {"as many ports as there may be", {{Counted(port, kMaxPorts - 1)}}},
      {"one port too many", {{Counted(port, kMaxPorts)}}},
      {"two ports a copy, past the limit",
       {{InitMsg(2, ObjectKind::kPort), Counted(two_ports, kMaxPorts / 2)}}},
      {"a pinned message twice",
       {{Counted(InitMsg(1, ObjectKind::kPort, 3), 2)}}},
      {"a bad message after a counted one",
       {{Counted(InitMsg(2, ObjectKind::kPort), 5),
         Sized(kMaxMessageBytes + 1, 1)}}},
      {"a drain",
       {{Counted(InitMsg(0x40000000, ObjectKind::kProcess), 1000),
         InitMsg(7, ObjectKind::kEndpoint)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Status counted = CheckScenario(c.scenario);
    const Status expanded = CheckScenario(Expanded(c.scenario));
    ASSERT_EQ(counted.ok(), expanded.ok());
    if (!counted.ok()) {
      EXPECT_EQ(counted.error(), expanded.error());
      continue;
    }
    const Result<Kernel> kernel = Kernel::Create(c.scenario);
    ASSERT_TRUE(kernel.ok());
    EXPECT_EQ(kernel->unread_messages(),
              Kernel::Create(Expanded(c.scenario))->unread_messages());
  }
  const Status none =
      CheckScenario({{Counted(InitMsg(1, ObjectKind::kPort), 0)}});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "init message 0: a count of 0");
}

}  // namespace
}  // namespace yhost
