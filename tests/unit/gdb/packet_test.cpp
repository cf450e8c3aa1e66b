#include "gdb/packet.h"

#include <gtest/gtest.h>

#include "text/hex.h"

namespace yhost::gdb {
namespace {

using Kind = PacketEvent::Kind;

std::vector<PacketEvent> Read(std::string_view bytes) {
  PacketReader reader;
  std::vector<PacketEvent> events;
  reader.Feed(bytes, &events);
  return events;
}

struct FramingCase {
  const char* what;
  std::string bytes;
  std::vector<Kind> kinds;
  std::string first_payload;
};

TEST(PacketReader, FramesPacketsAcksAndTheInterrupt) {
  const FramingCase cases[] = {
      {"a packet", "$g#67", {Kind::kPacket}, "g"},
      {"an empty packet", "$#00", {Kind::kPacket}, ""},
      {"upper-case checksum digits", "$qC#B4", {Kind::kPacket}, "qC"},
      {"acks around a packet",
       "+$?#3f-",
       {Kind::kAck, Kind::kPacket, Kind::kNack},
       "?"},
      {"Ctrl-C", "\x03", {Kind::kInterrupt}, ""},
      {"a wrong checksum", "$g#66", {Kind::kBadChecksum}, ""},
      {"checksum digits that are not hex", "$g#6z", {Kind::kBadChecksum}, ""},
      {"stray bytes outside packets", "abc$g#67xyz", {Kind::kPacket}, "g"},
      {"a packet cut short by the next", "$m20$g#67", {Kind::kPacket}, "g"},
      {"an unfinished packet", "$g#6", {}, ""},
      {"a packet at the bound",
       "$" + std::string(kMaxPayload, '0') + "#00",
       {Kind::kPacket},
       std::string(kMaxPayload, '0')},
      {"a packet past the bound",
       "$" + std::string(kMaxPayload + 1, '0') + "#30",
       {Kind::kOversized},
       ""},
  };
  for (const FramingCase& c : cases) {
    std::vector<PacketEvent> events = Read(c.bytes);
    std::vector<Kind> kinds;
    for (const PacketEvent& e : events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.kinds) << c.what;
    for (const PacketEvent& e : events)
      if (e.kind == Kind::kPacket) {
        EXPECT_EQ(e.payload, c.first_payload) << c.what;
        break;
      }
  }
}

// A socket may give the bytes one at a time.
TEST(PacketReader, BytesReadOneByOneGiveTheSameEvents) {
  const std::string stream = "+$m201250,4#f7$g#66\x03$qC#b4";
  PacketReader reader;
  std::vector<PacketEvent> events;
  for (char c : stream) reader.Feed(std::string_view(&c, 1), &events);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1].payload, "m201250,4");
  EXPECT_EQ(events[2].kind, Kind::kBadChecksum);
  EXPECT_EQ(events[3].kind, Kind::kInterrupt);
  EXPECT_EQ(events[4].payload, "qC");
}

TEST(EncodePacket, ChecksumsAndEscapesTheFramingBytes) {
  EXPECT_EQ(EncodePacket("OK"), "$OK#9a");
  EXPECT_EQ(EncodePacket(""), "$#00");
  // '#' is 0x23: '}' then 0x03, and the sum covers what is sent.
  EXPECT_EQ(EncodePacket("a#"), "$a}\x03#e1");
  EXPECT_EQ(EncodePacket("}*$"), "$}]}\x0a}\x04#e2");
}

TEST(Hex, RoundTripsAndRefusesBadDigits) {
  EXPECT_EQ(BytesHex(std::string("\x00\x7f\xff", 3)), "007fff");
  std::string bytes;
  EXPECT_TRUE(FromHex("007FfF", &bytes));
  EXPECT_EQ(bytes, std::string("\x00\x7f\xff", 3));
  EXPECT_FALSE(FromHex("0", &bytes));
  EXPECT_FALSE(FromHex("0g", &bytes));
}

}  // namespace
}  // namespace yhost::gdb
