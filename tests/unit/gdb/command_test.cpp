#include "gdb/command.h"

#include <gtest/gtest.h>

namespace yhost::gdb {
namespace {

using Kind = Command::Kind;

struct Case {
  std::string payload;
  Kind kind;
  uint64_t addr = 0;
  uint64_t length = 0;
  std::string data = "";
};

TEST(ParseCommand, ServedPacketsAndTheirArguments) {
  const Case cases[] = {
      {"?", Kind::kHaltReason},
      {"g", Kind::kReadRegisters},
      {"G0102", Kind::kWriteRegisters, 0, 0, "\x01\x02"},
      {"m201250,40", Kind::kReadMemory, 0x201250, 0x40},
      {"mFFFFFFFFFFFFFFFF,1", Kind::kReadMemory, ~uint64_t{0}, 1},
      {"M7fff0000,2:abcd", Kind::kWriteMemory, 0x7fff0000, 2, "\xab\xcd"},
      {"M10,0:", Kind::kWriteMemory, 0x10, 0},
      {"Z0,2012b4,1", Kind::kInsertBreakpoint, 0x2012b4},
      {"z0,2012b4,1", Kind::kRemoveBreakpoint, 0x2012b4},
      {"s", Kind::kStep},
      {"c", Kind::kContinue},
      {"k", Kind::kKill},
      {"D", Kind::kDetach},
      {"qSupported:swbreak+;xmlRegisters=i386", Kind::kSupported},
      {"qXfer:features:read:target.xml:0,ffb", Kind::kReadFeatures, 0, 0xffb,
       "target.xml"},
  };
  for (const Case& c : cases) {
    Command command = ParseCommand(c.payload);
    EXPECT_EQ(command.kind, c.kind) << c.payload;
    EXPECT_EQ(command.addr, c.addr) << c.payload;
    EXPECT_EQ(command.length, c.length) << c.payload;
    EXPECT_EQ(command.data, c.data) << c.payload;
  }
}

TEST(ParseCommand, ResumesTakeAnAddressAndASignal) {
  Command step = ParseCommand("s201250");
  EXPECT_EQ(step.kind, Kind::kStep);
  EXPECT_TRUE(step.has_addr);
  EXPECT_EQ(step.addr, 0x201250u);
  Command with_signal = ParseCommand("C0b");
  EXPECT_EQ(with_signal.kind, Kind::kContinue);
  EXPECT_EQ(with_signal.signal, 11);
  EXPECT_FALSE(with_signal.has_addr);
  Command both = ParseCommand("C05;201250");
  EXPECT_EQ(both.signal, 5);
  EXPECT_EQ(both.addr, 0x201250u);
  Command reg = ParseCommand("P10=5012200000000000");
  EXPECT_EQ(reg.kind, Kind::kWriteRegister);
  EXPECT_EQ(reg.reg, 0x10u);
  EXPECT_EQ(reg.data.size(), 8u);
}

TEST(ParseCommand, WatchpointsTakeTheirKindAndLength) {
  const struct {
    const char* payload;
    Kind kind;
    WatchKind watch;
  } cases[] = {
      {"Z2,4010a8,8", Kind::kInsertWatchpoint, WatchKind::kWrite},
      {"z2,4010a8,8", Kind::kRemoveWatchpoint, WatchKind::kWrite},
      {"Z4,4010a8,8", Kind::kInsertWatchpoint, WatchKind::kAccess},
      {"z4,4010a8,8", Kind::kRemoveWatchpoint, WatchKind::kAccess},
  };
  for (const auto& c : cases) {
    Command command = ParseCommand(c.payload);
    EXPECT_EQ(command.kind, c.kind) << c.payload;
    EXPECT_EQ(command.watch, c.watch) << c.payload;
    EXPECT_EQ(command.addr, 0x4010a8u) << c.payload;
    EXPECT_EQ(command.length, 8u) << c.payload;
  }
}

TEST(ParseCommand, FixedQueriesForOneThread) {
  const std::pair<const char*, const char*> cases[] = {
      {"qC", "QC1"},       {"qfThreadInfo", "m1"}, {"qsThreadInfo", "l"},
      {"Hg0", "OK"},       {"Hc-1", "OK"},         {"qAttached", "0"},
      {"qSymbol::", "OK"}, {"T1", "OK"},
  };
  for (const auto& [payload, reply] : cases) {
    Command c = ParseCommand(payload);
    EXPECT_EQ(c.kind, Kind::kFixed) << payload;
    EXPECT_EQ(c.reply, reply) << payload;
  }
}

TEST(ParseCommand, BadArgumentsAreMalformedAndUnknownPacketsUnsupported) {
  const char* malformed[] = {
      "gx",
      "m",
      "m201250",
      "mzz,4",
      "m1,",
      "m,1",
      "m1,2001",
      "M1,2:ab",
      "M1,1:zz",
      "M1,1",
      "p",
      "pq",
      "P1",
      "P1=",
      "P1=abc",
      "Z0,",
      "Z0,1",
      "Z0,zz,1",
      "Z2,201000",
      "z4,zz,8",
      "sq",
      "C",
      "C100",
      "C05;",
      "C05;zz",
      "Gabc",
      "m11111111111111111,1",
      "qXfer:features:read:target.xml",
      "qXfer:features:read:target.xml:0",
  };
  for (const char* payload : malformed)
    EXPECT_EQ(ParseCommand(payload).kind, Kind::kMalformed) << payload;
  const char* unsupported[] = {"",
                               "vCont?",
                               "vMustReplyEmpty",
                               "X1,0:",
                               "Z1,201000,1",
                               "z3,1,8",
                               "Z3,201000,8",
                               "Z2",
                               "qTStatus",
                               "!",
                               "?x"};
  for (const char* payload : unsupported)
    EXPECT_EQ(ParseCommand(payload).kind, Kind::kUnsupported) << payload;
}

}  // namespace
}  // namespace yhost::gdb
