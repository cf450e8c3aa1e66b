#include "run/trace_format.h"

#include <gtest/gtest.h>

#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost {
namespace {

CallRecord Record(uint64_t number, std::vector<uint64_t> fields,
                  uint64_t result) {
  CallRecord record;
  record.number = number;
  record.record_addr = 0x7ffe0010;
  record.fields_read = FindCall(number) != nullptr;
  for (size_t i = 0; i < fields.size(); ++i) record.fields[i] = fields[i];
  record.result = result;
  return record;
}

TEST(TraceFormatTest, OneLinePerCall) {
  CallRecord exit = Record(kYennorProcessExit, {48879}, 48879);
  exit.ending = CallRecord::Ending::kExit;
  CallRecord debug = Record(kYennorDebug, {0x401000}, vrnl::OK);
  debug.line = "say \"hi\"\\\n\x01\xff";
  CallRecord stuck = Record(kYennorPortRecv, {3, 0x10, 0x20, 0x30, 0x40}, 0);
  stuck.ending = CallRecord::Ending::kDeadlock;
  CallRecord type = Record(kYennorPortPoll, {1, 0x10, 0x20, 0x30, 0x40}, 0);
  type.delivered = {std::string("\x01\0\0\x40\0\0\0\0", 8), 1, {2}};
  CallRecord text = Record(kYennorPortRecv, {1, 0x10, 0x20, 0x30, 0x40}, 0);
  text.delivered = {std::string("abc") + std::string(30, '\0'), 3, {7, 9}};
  CallRecord injected =
      Record(kYennorMemoryObjectCreate, {4096, 0x7000}, vrnl::CAP_NOT_FOUND);
  injected.injected = true;
  CallRecord injected_debug = Record(kYennorDebug, {0x401000}, vrnl::OK);
  injected_debug.injected = true;
  CallRecord created = Record(kYennorMemoryObjectCreate, {4096, 0x7000}, 0);
  created.written_mask = 0b10;
  created.written[1] = 9;
  CallRecord mapped = Record(kYennorAddressSpaceMap, {2, 0, 9, 0x7008}, 0);
  mapped.written_mask = 0b1000;
  mapped.written[3] = 0x1000000;
  CallRecord polled = Record(kYennorPortPoll, {1, 0x10, 0x20, 0x30, 0x40}, 0);
  polled.written_mask = 0b11010;
  polled.written[1] = 8;
  polled.written[3] = 1;
  polled.written[4] = 12;
  polled.delivered = {std::string("\x07\0\0\0\0\0\0\0", 8), 1, {12}};
  CallRecord bare = Record(kYennorPortPoll, {1, 0x10, 0x20, 0x30, 0x40}, 0);
  bare.delivered = CallRecord::Delivery{};
  CallRecord unread = Record(kYennorPortPoll, {}, vrnl::INVALID_ARGUMENT);
  unread.fields_read = false;

  const struct {
    CallRecord record;
    const char* line;
  } cases[] = {
      {Record(kYennorPortPoll,
              {1, 0x7ffe1000, 0x7ffe1008, 0x7ffe1010, 0x7ffe1018}, vrnl::EMPTY),
       "YPortPoll(port_cap=1<port>, num_bytes=0x7ffe1000, data=0x7ffe1008, "
       "num_caps=0x7ffe1010, caps=0x7ffe1018) = 5 EMPTY"},
      {Record(kYennorPortSend, {2, 16, 0x5000, 1, 0x5010}, vrnl::CAP_NOT_FOUND),
       "YPortSend(port_cap=2<port>, num_bytes=16, data=0x5000, num_caps=1, "
       "caps=0x5010) = 4096 CAP_NOT_FOUND"},
      {Record(kYennorCapDuplicate, {1, 0xfffffffffffffffd, 0x6000}, vrnl::OK),
       "YCapDuplicate(cap_in=1, perm_mask=~Read, cap_out=0x6000) = 0 OK"},
      {exit, "YProcessExit(code=48879)"},
      {debug, "YDebug(message=\"say \\\"hi\\\"\\\\\\n\\x01\\xff\") = 0 OK"},
      {Record(kYennorDebug, {0x1000}, vrnl::INVALID_ARGUMENT),
       "YDebug(message=0x1000) = 1 INVALID_ARGUMENT"},
      {stuck,
       "YPortRecv(port_cap=3<port>, num_bytes=0x10, data=0x20, num_caps=0x30, "
       "caps=0x40) = ? deadlock"},
      {type,
       "YPortPoll(port_cap=1<port>, num_bytes=0x10, data=0x20, num_caps=0x30, "
       "caps=0x40) = 0 OK -> 8 bytes [01 00 00 40 00 00 00 00] "
       "(0x40000001 InitSelfVmas), caps [2]"},
      {text,
       "YPortRecv(port_cap=1<port>, num_bytes=0x10, data=0x20, num_caps=0x30, "
       "caps=0x40) = 0 OK -> 33 bytes [61 62 63 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ...], "
       "caps [7, 9, ...]"},
      // Written back, as strace shows out-pointers: handles and counts in
      // decimal, addresses in hex; handles the call uses with their kind.
      {created,
       "YMemoryObjectCreate(size=4096, vmmo_cap=0x7000 -> [9]) = 0 OK"},
      {mapped,
       "YAddressSpaceMap(vmas_cap=2<vmas>, vmas_offset=0, vmmo_cap=9<vmmo>, "
       "vaddr=0x7008 -> [0x1000000]) = 0 OK"},
      {polled,
       "YPortPoll(port_cap=1<port>, num_bytes=0x10 -> [8], data=0x20, "
       "num_caps=0x30 -> [1], caps=0x40 -> [12]) = 0 OK -> 8 bytes [07 00 00 "
       "00 00 00 00 00] (0x7), caps [12]"},
      {injected,
       "YMemoryObjectCreate(size=4096, vmmo_cap=0x7000) = 4096 CAP_NOT_FOUND "
       "(INJECTED)"},
      // Nothing was read for a debug call that was not serviced.
      {injected_debug, "YDebug(message=0x401000) = 0 OK (INJECTED)"},
      {bare,
       "YPortPoll(port_cap=1<port>, num_bytes=0x10, data=0x20, num_caps=0x30, "
       "caps=0x40) = 0 OK -> 0 bytes [], caps []"},
      {unread, "YPortPoll(rsi=0x7ffe0010) = 1 INVALID_ARGUMENT"},
      {Record(kYennorThreadCreate, {}, vrnl::UNIMPLEMENTED),
       "kYennorThreadCreate(rsi=0x7ffe0010) = 257 UNIMPLEMENTED"},
      {Record(0x1234, {}, vrnl::UNIMPLEMENTED),
       "call 0x1234(rsi=0x7ffe0010) = 257 UNIMPLEMENTED"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCall(c.record), c.line);
}

// -s: text and payloads up to the limit are shown whole, longer ones are cut
// at it and end in "...".
TEST(TraceFormatTest, StringLimitCutsTextAndPayloads) {
  CallRecord debug = Record(kYennorDebug, {0x401000}, vrnl::OK);
  debug.line = "abcdef";
  CallRecord poll = Record(kYennorPortPoll, {1, 0x10, 0x20, 0x30, 0x40}, 0);
  poll.delivered = {"abcd", 0, {}};
  const struct {
    size_t limit;
    const char* debug;
    const char* payload;
  } cases[] = {
      {0, "\"\"...", "[ ...]"},
      {3, "\"abc\"...", "[61 62 63 ...]"},
      {4, "\"abcd\"...", "[61 62 63 64]"},
      {6, "\"abcdef\"", "[61 62 63 64]"},
      {100, "\"abcdef\"", "[61 62 63 64]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(FormatCall(debug, c.limit),
              std::string("YDebug(message=") + c.debug + ") = 0 OK");
    EXPECT_NE(
        FormatCall(poll, c.limit).find(std::string("4 bytes ") + c.payload),
        std::string::npos)
        << FormatCall(poll, c.limit);
  }
}

TEST(TraceFormatTest, CallNamesAndErrorCodesByName) {
  EXPECT_EQ(CallLabel(kYennorPortPoll), "YPortPoll");
  EXPECT_EQ(CallLabel(kYennorThreadCreate), "kYennorThreadCreate");
  EXPECT_EQ(CallLabel(0x1234), "call 0x1234");
  EXPECT_EQ(ErrorCodeByName("CAP_NOT_FOUND"), vrnl::CAP_NOT_FOUND);
  EXPECT_EQ(ErrorCodeByName("OK"), vrnl::OK);
  EXPECT_EQ(ErrorCodeByName("cap_not_found"), std::nullopt);
  EXPECT_EQ(ErrorCodeByName(""), std::nullopt);
}

}  // namespace
}  // namespace yhost
