#include "gdb/registers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace yhost::gdb {
namespace {

uint64_t Word(const std::string& bytes) {
  uint64_t value = 0;
  std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof(value)));
  return value;
}

TEST(Registers, GdbsNumbersMapOntoLinuxsSets) {
  RegisterSets sets{};
  sets.general.rax = 0x1111;
  sets.general.rdi = 0x2222;
  sets.general.rip = 0x201250;
  sets.general.eflags = 0x246;
  sets.fp.cwd = 0x37f;
  sets.fp.mxcsr = 0x1f80;
  sets.fp.xmm_space[4] = 0xabcd;  // xmm1's low word
  EXPECT_EQ(Word(ReadRegister(sets, 0)), 0x1111u);
  EXPECT_EQ(Word(ReadRegister(sets, 5)), 0x2222u);
  EXPECT_EQ(Word(ReadRegister(sets, 16)), 0x201250u);
  EXPECT_EQ(ReadRegister(sets, 17).size(), 4u);
  EXPECT_EQ(Word(ReadRegister(sets, 17)), 0x246u);
  EXPECT_EQ(ReadRegister(sets, 24).size(), 10u);     // st0
  EXPECT_EQ(Word(ReadRegister(sets, 32)), 0x37fu);   // fctrl
  EXPECT_EQ(Word(ReadRegister(sets, 41)), 0xabcdu);  // xmm1
  EXPECT_EQ(Word(ReadRegister(sets, 56)), 0x1f80u);  // mxcsr
  EXPECT_EQ(RegisterCount(), 57u);
  EXPECT_EQ(ReadRegister(sets, 57), "");
}

// Registers gdb sees narrower than Linux keeps them, or as one half of a
// Linux field: each reads its own part, and a write changes that part and
// no other register.
TEST(Registers, NarrowAndSplitRegistersUseTheirOwnBytes) {
  RegisterSets sets{};
  sets.general.eflags = 0x246;
  sets.general.cs = 0x33;
  sets.general.ss = 0x2b;
  sets.general.ds = 0x11;
  sets.general.es = 0x12;
  sets.general.fs = 0x13;
  sets.general.gs = 0x14;
  // Four 16-bit fields side by side, then the x87 instruction and operand
  // pointers, each one 64-bit field holding two of gdb's registers.
  sets.fp.cwd = 0x037f;
  sets.fp.swd = 0x3800;
  sets.fp.ftw = 0x00ff;
  sets.fp.fop = 0x07db;
  sets.fp.rip = 0x1111111122222222;
  sets.fp.rdp = 0x3333333344444444;
  const struct {
    uint64_t number;
    const char* name;
    uint64_t value;
  } cases[] = {
      {17, "eflags", 0x246},     {18, "cs", 0x33},
      {19, "ss", 0x2b},          {20, "ds", 0x11},
      {21, "es", 0x12},          {22, "fs", 0x13},
      {23, "gs", 0x14},          {32, "fctrl", 0x037f},
      {33, "fstat", 0x3800},     {34, "ftag", 0x00ff},
      {35, "fiseg", 0x11111111}, {36, "fioff", 0x22222222},
      {37, "foseg", 0x33333333}, {38, "fooff", 0x44444444},
      {39, "fop", 0x07db},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = ReadRegister(sets, c.number);
    EXPECT_EQ(bytes.size(), 4u);
    EXPECT_EQ(Word(bytes), c.value);
    RegisterSets written = sets;
    ASSERT_TRUE(WriteRegister(&written, c.number, std::string(4, '\x5a')));
    EXPECT_NE(ReadRegister(written, c.number), bytes);
    for (uint64_t other = 0; other < RegisterCount(); ++other) {
      if (other != c.number)
        EXPECT_EQ(ReadRegister(written, other), ReadRegister(sets, other))
            << "register " << other;
    }
  }
}

TEST(Registers, WritesTakeGdbsSizeAndAllOfThemRoundTrip) {
  RegisterSets sets{};
  EXPECT_TRUE(WriteRegister(&sets, 6, std::string("\x10\0\0\0\0\0\0\0", 8)));
  EXPECT_EQ(sets.general.rbp, 0x10u);
  EXPECT_FALSE(WriteRegister(&sets, 6, "\x10"));
  EXPECT_FALSE(WriteRegister(&sets, 57, std::string(8, '\0')));
  sets.general.r15 = 0x1234;
  sets.fp.swd = 0x4000;
  std::string all = ReadAllRegisters(sets);
  EXPECT_EQ(all.size(), 17 * 8 + 7 * 4 + 8 * 10 + 8 * 4 + 16 * 16 + 4u);
  RegisterSets copy{};
  ASSERT_TRUE(WriteAllRegisters(&copy, all));
  EXPECT_EQ(copy.general.r15, 0x1234u);
  EXPECT_EQ(copy.general.rbp, 0x10u);
  EXPECT_EQ(copy.fp.swd, 0x4000u);
  EXPECT_FALSE(WriteAllRegisters(&copy, all.substr(1)));
  EXPECT_FALSE(WriteAllRegisters(&copy, all + "x"));
}

TEST(Registers, TheDescriptionIsAmd64sCoreAndSse) {
  const std::string& xml = TargetXml();
  EXPECT_NE(xml.find("<architecture>i386:x86-64</architecture>"),
            std::string::npos);
  EXPECT_NE(xml.find("<feature name=\"org.gnu.gdb.i386.core\">"),
            std::string::npos);
  EXPECT_NE(xml.find("<feature name=\"org.gnu.gdb.i386.sse\">"),
            std::string::npos);
  EXPECT_LT(xml.find("name=\"rax\""), xml.find("name=\"rip\""));
  EXPECT_LT(xml.find("name=\"fop\""), xml.find("name=\"xmm0\""));
}

}  // namespace
}  // namespace yhost::gdb
