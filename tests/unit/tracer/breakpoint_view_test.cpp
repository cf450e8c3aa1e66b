// Software breakpoints live in the Target: whatever reads the image's
// memory through it sees the bytes the image had, not the int3s.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/core_file.h"
#include "fake_target.h"

namespace yhost {
namespace {

constexpr uint64_t kBase = FakeTarget::kImageBase;
constexpr char kInt3 = '\xcc';

struct BreakpointView : testing::Test {
  BreakpointView() { target.image.assign(4096, '\x90'); }

  std::string Read(uint64_t addr, size_t size) {
    std::string out(size, '\0');
    out.resize(target.ReadMemory(addr, out.data(), size));
    return out;
  }

  FakeTarget target;
};

TEST_F(BreakpointView, ReadsShowTheOriginalAndWritesKeepTheBreakpoint) {
  target.image[0x11] = 'a';
  ASSERT_TRUE(target.InsertBreakpoint(kBase + 0x11));
  ASSERT_TRUE(target.InsertBreakpoint(kBase + 0x11));  // twice: one stays
  EXPECT_EQ(target.image[0x11], kInt3);
  EXPECT_EQ(Read(kBase + 0x10, 3),
            "\x90"
            "a\x90");

  // A write across it changes the byte it keeps, not the int3.
  ASSERT_EQ(target.WriteMemory(kBase + 0x10, "xyz", 3), 3u);
  EXPECT_EQ(target.image.substr(0x10, 3), std::string("x\xcc"
                                                      "z"));
  EXPECT_EQ(Read(kBase + 0x10, 3), "xyz");

  // Removed, the image holds what was written last.
  ASSERT_TRUE(target.RemoveBreakpoint(kBase + 0x11));
  ASSERT_TRUE(target.RemoveBreakpoint(kBase + 0x11));
  EXPECT_EQ(target.image.substr(0x10, 3), "xyz");
}

TEST_F(BreakpointView, UnreachableAddressFailsAndRemoveAllRestores) {
  EXPECT_FALSE(target.InsertBreakpoint(kBase + 4096));
  ASSERT_TRUE(target.InsertBreakpoint(kBase));
  ASSERT_TRUE(target.InsertBreakpoint(kBase + 4095));
  // A read cut short at the mapping's end still hides the one inside.
  EXPECT_EQ(Read(kBase + 4094, 8), "\x90\x90");
  target.RemoveAllBreakpoints();
  EXPECT_EQ(target.image, std::string(4096, '\x90'));
}

// A trap one past an int3 of ours stops at the breakpoint; any other trap,
// and a signal there, is left as it came. So is a single step, or a
// SIGTRAP sent from outside, that stops one past it without running it
// (a jump to the instruction after a one-byte one).
TEST_F(BreakpointView, TrapAtBreakpointIsReportedWithRipOnIt) {
  ASSERT_TRUE(target.InsertBreakpoint(kBase + 0x20));
  struct Case {
    Stop::Kind kind;
    uint64_t rip;
    int si_code;
    bool breakpoint;
    uint64_t rip_after;
  } cases[] = {
      {Stop::Kind::kTrap, kBase + 0x21, SI_KERNEL, true, kBase + 0x20},
      {Stop::Kind::kTrap, kBase + 0x22, SI_KERNEL, false, kBase + 0x22},
      {Stop::Kind::kTrap, kBase + 0x20, SI_KERNEL, false, kBase + 0x20},
      {Stop::Kind::kSignal, kBase + 0x21, SI_KERNEL, false, kBase + 0x21},
      {Stop::Kind::kTrap, kBase + 0x21, TRAP_TRACE, false, kBase + 0x21},
      {Stop::Kind::kTrap, kBase + 0x21, SI_USER, false, kBase + 0x21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "rip " << c.rip - kBase << " code " << c.si_code);
    Stop scripted;
    scripted.kind = c.kind;
    target.regs.rip = c.rip;
    target.signal_info.si_code = c.si_code;
    target.stops.push_back(scripted);
    Result<Stop> stop = target.Resume(Target::Motion::kRun);
    ASSERT_TRUE(stop) << stop.error();
    EXPECT_EQ(stop->breakpoint, c.breakpoint);
    EXPECT_EQ(target.at_breakpoint(), c.breakpoint);
    EXPECT_EQ(
        target.breakpoint_hit(),
        c.breakpoint ? std::optional<uint64_t>(kBase + 0x20) : std::nullopt);
    EXPECT_EQ(target.regs.rip, c.rip_after);
  }
}

// Many at once: nearby ones in one raw read and one raw write, each
// keeping its own byte; one already set keeps the byte it replaced.
TEST_F(BreakpointView, InsertsManyASpanPerReadAndWrite) {
  target.image.assign(3 * 4096, '\x90');
  target.image[0x05] = 'b';
  target.image[0x2100] = 'c';
  ASSERT_TRUE(target.InsertBreakpoint(kBase + 0x05));
  target.raw_reads = target.raw_writes = 0;
  const std::vector<uint64_t> addrs = {kBase + 0x01, kBase + 0x05, kBase + 0x40,
                                       kBase + 0x2100};
  ASSERT_TRUE(target.InsertBreakpoints(addrs));
  EXPECT_EQ(target.raw_reads, 2);
  EXPECT_EQ(target.raw_writes, 2);
  for (uint64_t addr : addrs) EXPECT_EQ(target.image[addr - kBase], kInt3);
  EXPECT_EQ(target.image[0x02], '\x90');
  EXPECT_EQ(Read(kBase + 0x04, 2),
            "\x90"
            "b");
  EXPECT_EQ(Read(kBase + 0x2100, 1), "c");
  target.RemoveAllBreakpoints();
  std::string expected(3 * 4096, '\x90');
  expected[0x05] = 'b';
  expected[0x2100] = 'c';
  EXPECT_EQ(target.image, expected);
}

// A span that cannot be reached fails, naming where, and takes out again
// the ones this call set, not those set before it.
TEST_F(BreakpointView, InsertingManyWhereSomeCannotBeLeavesNoneOfThem) {
  ASSERT_TRUE(target.InsertBreakpoint(kBase + 0x30));
  Status inserted =
      target.InsertBreakpoints({kBase + 0x10, kBase + 0x30, kBase + 0x100000});
  ASSERT_FALSE(inserted);
  EXPECT_NE(inserted.error().find("0x500000"), std::string::npos)
      << inserted.error();
  EXPECT_EQ(target.image[0x10], '\x90');
  EXPECT_EQ(target.image[0x30], kInt3);
  target.RemoveAllBreakpoints();
  EXPECT_EQ(target.image, std::string(4096, '\x90'));
}

// The byte at `addr` in the core's PT_LOAD that holds it.
char CoreByte(const std::string& core, uint64_t addr) {
  Elf64_Ehdr eh;
  core.copy(reinterpret_cast<char*>(&eh), sizeof eh);
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    core.copy(reinterpret_cast<char*>(&ph), sizeof ph,
              eh.e_phoff + i * sizeof ph);
    if (ph.p_type == PT_LOAD && addr >= ph.p_vaddr &&
        addr - ph.p_vaddr < ph.p_filesz)
      return core.at(ph.p_offset + (addr - ph.p_vaddr));
  }
  ADD_FAILURE() << "no segment holds " << addr;
  return 0;
}

TEST_F(BreakpointView, CoreWrittenWhileBreakpointIsSetHoldsTheOriginal) {
  target.image[0x30] = 'q';
  ASSERT_TRUE(target.InsertBreakpoint(kBase + 0x30));
  char path[] = "/tmp/breakpoint_core_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  bool emptied = false;
  CoreLimits limits;
  limits.max_stored = 1 << 20;
  Result<CoreWritten> written = WriteCore(target, 0, fd, limits, &emptied);
  ASSERT_TRUE(written) << written.error();
  std::string core(lseek(fd, 0, SEEK_END), '\0');
  ASSERT_EQ(pread(fd, core.data(), core.size(), 0),
            static_cast<ssize_t>(core.size()));
  close(fd);
  EXPECT_EQ(CoreByte(core, kBase + 0x30), 'q');
  EXPECT_EQ(target.image[0x30], kInt3);  // the breakpoint is still in
}

}  // namespace
}  // namespace yhost
