// PortServer and PortClient against the kernel model.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "model_gate.h"
#include "tobrin/port_client.h"
#include "tobrin/port_server.h"
#include "varnel/status/error.h"
#include "ycall.h"

namespace {

using tobrin_test::ModelGate;
using yhost::CapGrant;
using yhost::InitMessage;
using yhost::ObjectKind;
using yhost::Scenario;

// Plain 8-byte handles, made from a capability only by the factories.
static_assert(sizeof(PortServer) == 8 && sizeof(PortClient) == 8);
static_assert(std::is_trivially_copyable_v<PortServer> &&
              std::is_trivially_copyable_v<PortClient>);
static_assert(!std::is_constructible_v<PortServer, y_cap_t>);
static_assert(!std::is_default_constructible_v<PortServer>);
static_assert(!std::is_constructible_v<PortClient, y_cap_t>);
static_assert(std::is_default_constructible_v<PortClient>);

InitMessage Message(std::vector<uint8_t> bytes, int caps) {
  return {std::move(bytes),
          std::vector<CapGrant>(caps, {ObjectKind::kEndpoint})};
}

std::vector<uint8_t> Word(uint64_t value) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

PortServer NewPort() {
  vrnl::ErrorOr<PortServer> port = PortServer::Create();
  EXPECT_TRUE(port.ok());
  return port.value();
}

TEST(PortServer, ErrorOrHoldsAnAdoptedPortOrAnError) {
  vrnl::ErrorOr<PortServer> held(PortServer::AdoptCap(7));
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held.value().cap(), 7u);
  vrnl::ErrorOr<PortServer> failed(vrnl::CAP_NOT_FOUND);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), 0x1000u);
}

TEST(PortServer, PollOnAnEmptyPortReturnsEmptyAtOnce) {
  ModelGate gate;
  PortServer port = NewPort();
  uint64_t msg = 0, cap = 0;
  EXPECT_EQ(port.PollForIntCap(&msg, &cap), vrnl::EMPTY);
}

TEST(PortServer, PollForIntCapAcceptsOnlyOneWordAndOneCapability) {
  struct Case {
    const char* name;
    InitMessage message;
    vrnl::ErrorCode expected;
  };
  const Case cases[] = {
      {"word and cap", Message(Word(0x42000003), 1), vrnl::OK},
      {"four bytes", Message({1, 2, 3, 4}, 1), vrnl::FAILED_PRECONDITION},
      {"no capability", Message(Word(7), 0), vrnl::FAILED_PRECONDITION},
      {"two capabilities", Message(Word(7), 2), vrnl::BUFFER_SIZE},
      {"nine bytes", Message(std::vector<uint8_t>(9), 1), vrnl::BUFFER_SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelGate gate(Scenario{{c.message}});
    PortServer port = PortServer::AdoptCap(gate.kernel().init_port());
    uint64_t msg = 0, cap = 0;
    EXPECT_EQ(port.PollForIntCap(&msg, &cap), c.expected);
    if (c.expected == vrnl::OK) {
      EXPECT_EQ(msg, 0x42000003u);
      EXPECT_NE(cap, kYennorInvalidCapability);
    }
  }
}

TEST(PortServer, AMalformedMessageIsConsumedAndTheNextOneStays) {
  ModelGate gate(Scenario{{Message({1, 2, 3, 4}, 1), Message(Word(9), 1)}});
  PortServer port = PortServer::AdoptCap(gate.kernel().init_port());
  uint64_t msg = 0, cap = 0;
  EXPECT_EQ(port.PollForIntCap(&msg, &cap), vrnl::FAILED_PRECONDITION);
  EXPECT_EQ(gate.kernel().unread_messages(), 1u);
  EXPECT_EQ(port.PollForIntCap(&msg, &cap), vrnl::OK);
  EXPECT_EQ(msg, 9u);
}

TEST(PortServer, CreateClientDropsOnlyTheReadRight) {
  ModelGate gate;
  PortServer server = NewPort();
  vrnl::ErrorOr<PortClient> client = server.CreateClient();
  ASSERT_TRUE(client.ok());
  const yhost::CallRecord& dup = gate.calls().back();
  EXPECT_EQ(dup.number, kYennorCapDuplicate);
  EXPECT_EQ(dup.fields[0], server.cap());
  EXPECT_EQ(dup.fields[1], 0xFFFFFFFFFFFFFFFDu);

  uint64_t bytes = 8, caps = 1, msg = 0, cap = 0;
  EXPECT_EQ(YPortPoll(client.value().cap(), &bytes, &msg, &caps, &cap),
            vrnl::CAP_PERMISSION_DENIED);
}

TEST(PortServer, CreateClientPassesTheKernelsErrorOn) {
  ModelGate gate;
  vrnl::ErrorOr<PortClient> client = PortServer::AdoptCap(999).CreateClient();
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error(), vrnl::CAP_NOT_FOUND);
}

TEST(PortClient, WriteStringSendsTheTextWithItsNulAndOneCapability) {
  ModelGate gate;
  PortServer server = NewPort();
  PortServer granted = NewPort();
  vrnl::ErrorOr<PortClient> client = server.CreateClient();
  ASSERT_TRUE(client.ok());

  EXPECT_EQ(client.value().WriteString("abc", granted.cap()), vrnl::OK);
  const yhost::CallRecord& send = gate.calls().back();
  EXPECT_EQ(send.number, kYennorPortSend);
  EXPECT_EQ(send.fields[1], 4u);
  EXPECT_EQ(send.fields[3], 1u);

  char buffer[16];
  std::memset(buffer, 'x', sizeof(buffer));
  uint64_t num_bytes = sizeof(buffer);
  uint64_t cap = 0;
  EXPECT_EQ(server.RecvCap(&num_bytes, buffer, &cap), vrnl::OK);
  EXPECT_EQ(num_bytes, 4u);
  EXPECT_EQ(std::string(buffer, 4), std::string("abc\0", 4));
  EXPECT_NE(cap, kYennorInvalidCapability);
}

TEST(PortServer, RecvCapPassesTheByteCountThrough) {
  struct Case {
    const char* name;
    InitMessage message;
    uint64_t room;
    vrnl::ErrorCode expected;
    uint64_t num_bytes_after;
  };
  const Case cases[] = {
      {"fits", Message({'h', 'i', 0}, 1), 16, vrnl::OK, 3},
      {"exactly fits", Message({'h', 'i', 0}, 1), 3, vrnl::OK, 3},
      {"empty text", Message({}, 1), 16, vrnl::OK, 0},
      {"too large", Message({'h', 'i', 0}, 1), 2, vrnl::BUFFER_SIZE, 2},
      {"no capability", Message({'h', 'i', 0}, 0), 16,
       vrnl::FAILED_PRECONDITION, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelGate gate(Scenario{{c.message}});
    PortServer port = PortServer::AdoptCap(gate.kernel().init_port());
    char buffer[16];
    uint64_t num_bytes = c.room;
    uint64_t cap = 0;
    EXPECT_EQ(port.RecvCap(&num_bytes, buffer, &cap), c.expected);
    EXPECT_EQ(num_bytes, c.num_bytes_after);
  }
}

}  // namespace
