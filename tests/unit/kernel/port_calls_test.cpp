// Port create, send, receive and poll, and capabilities moving through ports.
#include <gtest/gtest.h>

#include <functional>

#include "kernel_harness.h"
#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost {
namespace {

constexpr uint64_t kNoRead = ~kYennorPerm_Read;

Scenario Messages(std::vector<InitMessage> messages) {
  return Scenario{std::move(messages)};
}

TEST(PortTest, DrainsTheDefaultScenarioThenFindsItEmpty) {
  KernelHarness h(DefaultScenario());
  const uint64_t port = h.kernel().init_port();
  EXPECT_EQ(port, 1u);
  const uint64_t types[] = {0x40000000, 0x40000001, 0x41000000, 0x42000000,
                            0x42000001, 0x42000002, 0x42000003};
  uint64_t handle = 2;
  for (uint64_t type : types) {
    const Received r = h.Take(kYennorPortPoll, port);
    ASSERT_EQ(r.result, vrnl::OK);
    EXPECT_EQ(r.num_bytes, 8u);
    EXPECT_EQ(r.type(), type);
    ASSERT_EQ(r.caps.size(), 1u);
    EXPECT_EQ(r.caps[0], handle++);
  }
  EXPECT_EQ(h.kernel().unread_messages(), 0u);
  const Received empty = h.Take(kYennorPortPoll, port);
  EXPECT_EQ(empty.result, vrnl::EMPTY);
  EXPECT_EQ(empty.num_bytes, 8u) << "an empty poll writes nothing";
  EXPECT_EQ(empty.num_caps, 1u);
}

TEST(PortTest, GrantedCapabilitiesNameTheirKind) {
  KernelHarness h(DefaultScenario());
  std::vector<uint64_t> caps;
  for (int i = 0; i < 7; ++i) {
    caps.push_back(h.Take(kYennorPortPoll, h.kernel().init_port()).caps[0]);
  }
  const uint64_t proc = caps[0], vmas = caps[1], endpoint = caps[2],
                 vmmo = caps[3];
  const uint64_t vaddr = h.Put(0);
  EXPECT_EQ(h.Call(kYennorAddressSpaceMap, {vmas, 0, vmmo, vaddr}).result,
            vrnl::OK);
  EXPECT_EQ(h.memory().mapped_sizes(), std::vector<uint64_t>{0x1000});
  for (uint64_t not_a_port : {proc, vmas, endpoint, vmmo}) {
    EXPECT_EQ(h.Take(kYennorPortPoll, not_a_port).result, vrnl::CAP_WRONG_TYPE);
  }
}

TEST(PortTest, SmallAndLargeMessagesRoundTrip) {
  KernelHarness h;
  const uint64_t port = h.CreatePort();
  std::vector<uint8_t> big(1000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  const uint64_t a = h.CreatePort(), b = h.CreatePort(), c = h.CreatePort();
  ASSERT_EQ(h.Send(port, {}, {}), vrnl::OK);
  ASSERT_EQ(h.Send(port, big, {a, b, c}), vrnl::OK);
  ASSERT_EQ(h.Send(port, {1, 2, 3}, {}), vrnl::OK);
  // Two more too large for the inline head: with the first, three bodies
  // queued at once, which must come back in the order they were sent.
  const std::vector<uint8_t> nine = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const std::vector<uint8_t> tail(300, 0x5a);
  ASSERT_EQ(h.Send(port, nine, {}), vrnl::OK);
  ASSERT_EQ(h.Send(port, tail, {}), vrnl::OK);

  const Received none = h.Take(kYennorPortRecv, port, 0, 0);
  EXPECT_EQ(none.result, vrnl::OK);
  EXPECT_EQ(none.num_bytes, 0u);
  EXPECT_EQ(none.num_caps, 0u);
  const Received large = h.Take(kYennorPortRecv, port, 4096, 16);
  ASSERT_EQ(large.result, vrnl::OK);
  EXPECT_EQ(large.bytes, big);
  EXPECT_EQ(large.caps, (std::vector<uint64_t>{c + 1, c + 2, c + 3}));
  const Received small = h.Take(kYennorPortPoll, port, 8, 4);
  ASSERT_EQ(small.result, vrnl::OK);
  EXPECT_EQ(small.bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(small.num_caps, 0u);
  const Received second = h.Take(kYennorPortRecv, port, 4096, 16);
  ASSERT_EQ(second.result, vrnl::OK);
  EXPECT_EQ(second.bytes, nine);
  EXPECT_EQ(second.num_caps, 0u);
  const Received third = h.Take(kYennorPortRecv, port, 4096, 16);
  ASSERT_EQ(third.result, vrnl::OK);
  EXPECT_EQ(third.bytes, tail);
}

TEST(PortTest, ADeliveryIsRecordedForTheTraceAndARefusalIsNot) {
  KernelHarness h(
      Scenario{{InitMsg(0x40000001, ObjectKind::kAddressSpace, /*pinned=*/7)}});
  const uint64_t port = h.kernel().init_port();
  const auto poll = [&](uint64_t room_bytes) {
    return h.Call(kYennorPortPoll,
                  {port, h.Put(room_bytes), h.Alloc(16), h.Put(1), h.Alloc(8)});
  };
  EXPECT_FALSE(poll(4).delivered);  // BUFFER_SIZE: nothing was handed over
  const CallRecord got = poll(8);
  ASSERT_TRUE(got.delivered);
  EXPECT_EQ(got.delivered->bytes.size(), 8u);
  EXPECT_EQ(got.delivered->num_caps, 1u);
  EXPECT_EQ(got.delivered->bytes[0], 0x01);
  EXPECT_EQ(got.delivered->bytes[3], 0x40);
  EXPECT_EQ(got.delivered->caps[0], 7u);
  // num_bytes, num_caps and the first handle were written back; data is
  // no single word.
  EXPECT_EQ(got.written_mask, 0b11010);
  EXPECT_EQ(got.written[1], 8u);
  EXPECT_EQ(got.written[3], 1u);
  EXPECT_EQ(got.written[4], 7u);
  EXPECT_FALSE(poll(8).delivered);  // EMPTY
}

TEST(PortTest, SentCapabilitiesMoveAndArriveUnderNewHandles) {
  KernelHarness h;
  const uint64_t port = h.CreatePort();
  const uint64_t carried = h.CreatePort();
  ASSERT_EQ(h.Send(carried, {42}, {}), vrnl::OK);
  ASSERT_EQ(h.Send(port, {9}, {carried}), vrnl::OK);

  // Gone from the sender's table.
  EXPECT_EQ(h.Send(carried, {1}, {}), vrnl::CAP_NOT_FOUND);
  uint64_t result;
  EXPECT_EQ(h.Duplicate(carried, kYennorPerm_All, &result), 0u);
  EXPECT_EQ(result, vrnl::CAP_NOT_FOUND);

  const Received r = h.Take(kYennorPortRecv, port);
  ASSERT_EQ(r.result, vrnl::OK);
  ASSERT_EQ(r.caps.size(), 1u);
  const uint64_t arrived = r.caps[0];
  EXPECT_GT(arrived, carried) << "handles are never reused";
  // The same port, with the message queued before it travelled.
  const Received inner = h.Take(kYennorPortPoll, arrived);
  ASSERT_EQ(inner.result, vrnl::OK);
  EXPECT_EQ(inner.bytes, std::vector<uint8_t>{42});
}

TEST(PortTest, ASendMayCarryThePortItGoesTo) {
  KernelHarness h;
  const uint64_t port = h.CreatePort();
  const uint64_t keep = h.Duplicate(port, kYennorPerm_All);
  ASSERT_EQ(h.Send(port, {}, {port}), vrnl::OK);
  EXPECT_EQ(h.Send(port, {}, {}), vrnl::CAP_NOT_FOUND);
  EXPECT_EQ(h.Take(kYennorPortPoll, keep, 0, 1).result, vrnl::OK);
}

TEST(PortTest, ReceiveErrors) {
  struct Case {
    const char* what;
    uint64_t room_bytes = 8, room_caps = 1;
    std::function<void(TakeLayout&, KernelHarness&)> place;
    std::function<uint64_t(KernelHarness&)> port;
    uint64_t expected;
  };
  const auto init = [](KernelHarness& h) { return h.kernel().init_port(); };
  const auto keep = [](TakeLayout&, KernelHarness&) {};
  const Case cases[] = {
      {"no such handle", 8, 1, keep, [](KernelHarness&) { return 77u; },
       vrnl::CAP_NOT_FOUND},
      {"handle 0", 8, 1, keep, [](KernelHarness&) { return 0u; },
       vrnl::CAP_NOT_FOUND},
      {"not a port", 8, 1, keep,
       [](KernelHarness& h) { return h.CreateMemoryObject(16); },
       vrnl::CAP_WRONG_TYPE},
      {"no read right", 8, 1, keep,
       [&](KernelHarness& h) { return h.Duplicate(init(h), kNoRead); },
       vrnl::CAP_PERMISSION_DENIED},
      {"not a port and no read right", 8, 1, keep,
       [](KernelHarness& h) {
         return h.Duplicate(h.CreateMemoryObject(16), kNoRead);
       },
       vrnl::CAP_WRONG_TYPE},
      {"too few bytes of room", 7, 1, keep, init, vrnl::BUFFER_SIZE},
      {"no room for the cap", 8, 0, keep, init, vrnl::BUFFER_SIZE},
      {"bad num_bytes", 8, 1,
       [](TakeLayout& l, KernelHarness&) { l.num_bytes = kBadAddr; }, init,
       vrnl::INVALID_ARGUMENT},
      {"bad num_caps", 8, 1,
       [](TakeLayout& l, KernelHarness&) { l.num_caps = kBadAddr; }, init,
       vrnl::INVALID_ARGUMENT},
      {"bad data", 8, 1,
       [](TakeLayout& l, KernelHarness&) { l.data = kBadAddr; }, init,
       vrnl::INVALID_ARGUMENT},
      {"bad caps", 8, 1,
       [](TakeLayout& l, KernelHarness&) { l.caps = kBadAddr; }, init,
       vrnl::INVALID_ARGUMENT},
      {"read-only caps", 8, 1,
       [](TakeLayout& l, KernelHarness& h) {
         h.memory().MakeReadOnly(l.caps, 8);
       },
       init, vrnl::INVALID_ARGUMENT},
      {"read-only count", 8, 1,
       [](TakeLayout& l, KernelHarness& h) {
         h.memory().MakeReadOnly(l.num_caps, 8);
       },
       init, vrnl::INVALID_ARGUMENT},
  };
  for (uint64_t number : {kYennorPortPoll, kYennorPortRecv}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", call " << number);
      KernelHarness h(Messages({InitMsg(0x40000000, ObjectKind::kProcess)}));
      const uint64_t port = c.port(h);
      const uint64_t next_handle = h.CreatePort() + 1;
      const Received r = h.TakeWith(number, port, c.room_bytes, c.room_caps,
                                    [&](TakeLayout& l) { c.place(l, h); });
      EXPECT_EQ(r.result, c.expected);
      EXPECT_EQ(r.num_bytes, c.room_bytes) << "nothing written";
      EXPECT_EQ(r.num_caps, c.room_caps) << "nothing written";
      EXPECT_EQ(h.kernel().unread_messages(), 1u);
      h.memory().MakeReadOnly(0, 0);
      const Received retry = h.Take(kYennorPortPoll, h.kernel().init_port());
      ASSERT_EQ(retry.result, vrnl::OK);
      EXPECT_EQ(retry.caps[0], next_handle) << "no handle was issued";
    }
  }
}

TEST(PortTest, SendErrorsChangeNothing) {
  struct Case {
    const char* what;
    uint64_t num_bytes = 1, num_caps = 1;
    // Returns the port to send on; may rewrite the handle list or pointers.
    std::function<uint64_t(KernelHarness&, uint64_t port, uint64_t& data,
                           uint64_t& caps)>
        setup;
    uint64_t expected;
  };
  const Case cases[] = {
      {"no such port", 1, 1,
       [](KernelHarness&, uint64_t, uint64_t&, uint64_t&) { return 99u; },
       vrnl::CAP_NOT_FOUND},
      {"not a port", 1, 1,
       [](KernelHarness& h, uint64_t, uint64_t&, uint64_t&) {
         return h.CreateMemoryObject(1);
       },
       vrnl::CAP_WRONG_TYPE},
      {"no write right", 1, 1,
       [](KernelHarness& h, uint64_t port, uint64_t&, uint64_t&) {
         return h.Duplicate(port, ~kYennorPerm_Write);
       },
       vrnl::CAP_PERMISSION_DENIED},
      {"too many bytes", kMaxMessageBytes + 1, 1,
       [](KernelHarness&, uint64_t port, uint64_t&, uint64_t&) { return port; },
       vrnl::BUFFER_SIZE},
      {"too many caps", 1, kMaxMessageCaps + 1,
       [](KernelHarness&, uint64_t port, uint64_t&, uint64_t&) { return port; },
       vrnl::BUFFER_SIZE},
      {"bad data", 1, 1,
       [](KernelHarness&, uint64_t port, uint64_t& data, uint64_t&) {
         data = kBadAddr;
         return port;
       },
       vrnl::INVALID_ARGUMENT},
      {"bad caps", 1, 1,
       [](KernelHarness&, uint64_t port, uint64_t&, uint64_t& caps) {
         caps = kBadAddr;
         return port;
       },
       vrnl::INVALID_ARGUMENT},
      {"unknown cap in the list", 1, 2,
       [](KernelHarness& h, uint64_t port, uint64_t&, uint64_t& caps) {
         const uint64_t second = 1234;
         h.memory().Poke(caps + 8, &second, 8);
         return port;
       },
       vrnl::CAP_NOT_FOUND},
      {"cap without transmit", 1, 2,
       [](KernelHarness& h, uint64_t port, uint64_t&, uint64_t& caps) {
         const uint64_t second =
             h.Duplicate(h.Get(caps), ~kYennorPerm_Transmit);
         h.memory().Poke(caps + 8, &second, 8);
         return port;
       },
       vrnl::CAP_PERMISSION_DENIED},
      {"same cap twice", 1, 2,
       [](KernelHarness&, uint64_t port, uint64_t&, uint64_t&) { return port; },
       vrnl::INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KernelHarness h;
    const uint64_t port = h.CreatePort();
    const uint64_t carried = h.CreatePort();
    uint64_t data = h.Alloc(kMaxMessageBytes + 8);
    uint64_t caps = h.Alloc(8 * (kMaxMessageCaps + 1));
    for (uint64_t i = 0; i <= kMaxMessageCaps; ++i) {
      h.memory().Poke(caps + 8 * i, &carried, 8);
    }
    const uint64_t target = c.setup(h, port, data, caps);
    EXPECT_EQ(
        h.Call(kYennorPortSend, {target, c.num_bytes, data, c.num_caps, caps})
            .result,
        c.expected);
    EXPECT_EQ(h.Take(kYennorPortPoll, port).result, vrnl::EMPTY);
    EXPECT_NE(h.Duplicate(carried, kYennorPerm_All), 0u) << "cap not moved";
  }
}

TEST(PortTest, LateMessagesFollowTheFirstEmptyPoll) {
  KernelHarness h(Messages({InitMsg(1, ObjectKind::kEndpoint),
                            InitMsg(2, ObjectKind::kEndpoint, 0, true),
                            InitMsg(3, ObjectKind::kEndpoint, 0, true)}));
  const uint64_t port = h.kernel().init_port();
  EXPECT_EQ(h.kernel().unread_messages(), 1u);
  EXPECT_EQ(h.Take(kYennorPortPoll, port).type(), 1u);
  EXPECT_EQ(h.Take(kYennorPortPoll, port).result, vrnl::EMPTY);
  EXPECT_EQ(h.kernel().unread_messages(), 2u);
  EXPECT_EQ(h.Take(kYennorPortPoll, port).type(), 2u);
  EXPECT_EQ(h.Take(kYennorPortPoll, port).type(), 3u);
  EXPECT_EQ(h.Take(kYennorPortPoll, port).result, vrnl::EMPTY);
}

TEST(PortTest, AReceiveOnTheEmptyInitPortReleasesLateMessages) {
  KernelHarness h(Messages({InitMsg(2, ObjectKind::kEndpoint, 0, true)}));
  const uint64_t port = h.kernel().init_port();
  // A failed receive leaves them pending, not queued.
  const Received bad = h.TakeWith(kYennorPortRecv, port, 8, 1,
                                  [](TakeLayout& l) { l.data = kBadAddr; });
  EXPECT_EQ(bad.result, vrnl::INVALID_ARGUMENT);
  EXPECT_EQ(h.kernel().unread_messages(), 0u);

  const Received r = h.Take(kYennorPortRecv, port);
  ASSERT_EQ(r.result, vrnl::OK);
  EXPECT_EQ(r.type(), 2u);
  EXPECT_EQ(r.caps, std::vector<uint64_t>{2});
}

TEST(PortTest, AReceiveNothingCanAnswerIsADeadlock) {
  KernelHarness h(Messages({InitMsg(2, ObjectKind::kEndpoint, 0, true)}));
  const uint64_t counts = h.Put(8);
  // Late messages belong to the init port only.
  const uint64_t other = h.CreatePort();
  EXPECT_EQ(h.Call(kYennorPortRecv, {other, counts, 0, counts, 0}).ending,
            CallRecord::Ending::kDeadlock);

  KernelHarness empty;
  const uint64_t room = empty.Put(8);
  EXPECT_EQ(
      empty
          .Call(kYennorPortRecv, {empty.kernel().init_port(), room, 0, room, 0})
          .ending,
      CallRecord::Ending::kDeadlock);
}

TEST(PortTest, PinnedHandlesAreKeptForTheirGrant) {
  KernelHarness h(Messages(
      {InitMsg(1, ObjectKind::kEndpoint), InitMsg(2, ObjectKind::kPort, 1),
       InitMsg(3, ObjectKind::kEndpoint, 4),
       InitMsg(4, ObjectKind::kEndpoint, uint64_t{1} << 40)}));
  const uint64_t port = h.kernel().init_port();
  EXPECT_EQ(port, 2u) << "1 is pinned";
  EXPECT_EQ(h.Take(kYennorPortPoll, port).caps[0], 3u);
  EXPECT_EQ(h.CreatePort(), 5u) << "4 is pinned";
  const Received pinned = h.Take(kYennorPortPoll, port);
  EXPECT_EQ(pinned.caps[0], 1u);
  EXPECT_EQ(h.Take(kYennorPortPoll, pinned.caps[0]).result, vrnl::EMPTY);
  EXPECT_EQ(h.Take(kYennorPortPoll, port).caps[0], 4u);
  EXPECT_EQ(h.Take(kYennorPortPoll, port).caps[0], uint64_t{1} << 40);
  EXPECT_EQ(h.Duplicate(uint64_t{1} << 40, kYennorPerm_All), 6u);
}

TEST(PortTest, APinnedCapabilityCanLeaveAndComeBack) {
  KernelHarness h(Messages({InitMsg(1, ObjectKind::kEndpoint, 9)}));
  const uint64_t port = h.kernel().init_port();
  ASSERT_EQ(h.Take(kYennorPortPoll, port).caps[0], 9u);
  ASSERT_EQ(h.Send(port, {}, {9}), vrnl::OK);
  const Received back = h.Take(kYennorPortPoll, port, 0, 1);
  ASSERT_EQ(back.result, vrnl::OK);
  EXPECT_EQ(back.caps[0], 2u) << "a pin holds for the first delivery only";
  EXPECT_EQ(h.Duplicate(9, kYennorPerm_All), 0u);
}

TEST(PortTest, PollingAnInitMessageReadsTwiceAndWritesOnce) {
  KernelHarness h(DefaultScenario());
  // Two counts a few words apart, as the image's locals are.
  const uint64_t num_bytes = h.Put(8), num_caps = h.Put(1);
  const uint64_t data = h.Alloc(8), caps = h.Alloc(8);
  const uint64_t record = h.Alloc(40);
  const uint64_t fields[] = {h.kernel().init_port(), num_bytes, data, num_caps,
                             caps};
  h.memory().Poke(record, fields, sizeof(fields));
  const int reads = h.memory().reads(), writes = h.memory().write_alls();
  ASSERT_EQ(h.kernel().Handle(kYennorPortPoll, record, h.memory()).result,
            vrnl::OK);
  EXPECT_EQ(h.memory().reads() - reads, 2) << "the record, then both counts";
  EXPECT_EQ(h.memory().write_alls() - writes, 1);
  EXPECT_EQ(h.Get(caps), 2u);
}

TEST(PortTest, CountsFarApartAreReadToo) {
  KernelHarness h(DefaultScenario());
  const Received r = h.TakeWith(kYennorPortPoll, h.kernel().init_port(), 8, 1,
                                [&](TakeLayout& l) {
                                  h.Alloc(4096);
                                  l.num_caps = h.Put(1);
                                });
  EXPECT_EQ(r.result, vrnl::OK);
  EXPECT_EQ(r.num_caps, 1u);
}

TEST(PortTest, QueuedMessagesHaveABudget) {
  KernelHarness h;
  const uint64_t port = h.CreatePort();
  const uint64_t data = h.Alloc(kMaxMessageBytes);
  const auto send = [&] {
    return h.Call(kYennorPortSend, {port, kMaxMessageBytes, data, 0, 0}).result;
  };
  int sent = 0;
  while (send() == vrnl::OK) ++sent;
  // 64 MiB holds a little under 1024 of the largest messages, since each
  // also costs its bookkeeping.
  EXPECT_GT(sent, 1000);
  EXPECT_LT(sent, 1024);
  EXPECT_EQ(send(), vrnl::EXHAUSTED);
  ASSERT_EQ(h.Take(kYennorPortRecv, port, kMaxMessageBytes, 0).result,
            vrnl::OK);
  EXPECT_EQ(send(), vrnl::OK) << "a delivery gives its room back";
}

TEST(PortTest, PortsAreCapped) {
  KernelHarness h;
  for (int i = 1; i < 4096; ++i) ASSERT_NE(h.CreatePort(), 0u) << i;
  const uint64_t out = h.Put(0);
  EXPECT_EQ(h.Call(kYennorPortCreate, {out}).result, vrnl::EXHAUSTED);
}

TEST(PortTest, CreateErrors) {
  KernelHarness h;
  EXPECT_EQ(h.Call(kYennorPortCreate, {kBadAddr}).result,
            vrnl::INVALID_ARGUMENT);
  const uint64_t out = h.Put(0);
  h.memory().MakeReadOnly(out, 8);
  EXPECT_EQ(h.Call(kYennorPortCreate, {out}).result, vrnl::INVALID_ARGUMENT);
  h.memory().MakeReadOnly(0, 0);
  EXPECT_EQ(h.CreatePort(), 2u) << "the failed creates issued nothing";
}

}  // namespace
}  // namespace yhost
