// Lines of /proc/PID/maps as Linux writes them, and this process's own list.
#include "ptrace/process_maps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

namespace yhost {
namespace {

TEST(ParseMapsLine, ReadsEachKindOfLine) {
  struct Case {
    const char* line;
    uint64_t start, end, offset;
    bool read, write, execute, shared;
    const char* name;
  };
  const Case kCases[] = {
      {"00400000-00401000 r-xp 00001000 08:01 1234      /tmp/image", 0x400000,
       0x401000, 0x1000, true, false, true, false, "/tmp/image"},
      {"7ffd0000-7ffe1000 rw-p 00000000 00:00 0          [stack]", 0x7ffd0000,
       0x7ffe1000, 0, true, true, false, false, "[stack]"},
      {"7fff1000-7fff5000 r--p 00000000 00:00 0          [vvar]", 0x7fff1000,
       0x7fff5000, 0, true, false, false, false, "[vvar]"},
      {"7f0000000000-7f0000001000 ---p 00000000 00:00 0 ", 0x7f0000000000,
       0x7f0000001000, 0, false, false, false, false, ""},
      {"7f0000000000-7f0000001000 rw-s 00000000 00:01 5 /memfd:x (deleted)",
       0x7f0000000000, 0x7f0000001000, 0, true, true, false, true,
       "/memfd:x (deleted)"},
      {"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0  [vsyscall]",
       0xffffffffff600000, 0xffffffffff601000, 0, false, false, true, false,
       "[vsyscall]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::optional<ProcessMapping> m = ParseMapsLine(c.line);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start, c.start);
    EXPECT_EQ(m->end, c.end);
    EXPECT_EQ(m->offset, c.offset);
    EXPECT_EQ(m->read, c.read);
    EXPECT_EQ(m->write, c.write);
    EXPECT_EQ(m->execute, c.execute);
    EXPECT_EQ(m->shared, c.shared);
    EXPECT_EQ(m->name, c.name);
  }
}

TEST(ParseMapsLine, RefusesWhatIsNotAMapping) {
  for (const char* line :
       {"", "garbage", "00400000-00401000", "00400000 r-xp",
        "00400000-00401000 r-xp", "-00401000 r-xp 0 0:0 0",
        "00400000-00401000 r-xp zz 08:01 1", "00400000-00401000  "}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ParseMapsLine(line));
  }
}

TEST(ReadProcessMaps, FindsThisProcesssStackAndCode) {
  Result<std::vector<ProcessMapping>> maps = ReadProcessMaps(getpid());
  ASSERT_TRUE(maps);
  const auto here = reinterpret_cast<uint64_t>(&ReadProcessMaps);
  bool stack = false, code = false;
  for (const ProcessMapping& m : *maps) {
    stack |= m.name == "[stack]" && m.read && m.write;
    code |= m.execute && here >= m.start && here < m.end;
  }
  EXPECT_TRUE(stack);
  EXPECT_TRUE(code);
}

TEST(ReadProcessMaps, FailsForAProcessThatIsNotThere) {
  EXPECT_FALSE(ReadProcessMaps(INT_MAX));
}

}  // namespace
}  // namespace yhost
