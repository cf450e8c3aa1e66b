// --core, --core-always and --core-limit: an ELF core of the image that gdb
// opens, with the faulting frame, the registers and the slots; its holes,
// its bound and an interrupt of its write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include "gdb_session.h"

namespace yhost::testing {
namespace {

constexpr uint64_t kPage = 4096;

void ExpectMatch(const std::string& text, const std::string& pattern) {
  EXPECT_TRUE(std::regex_search(text, std::regex(pattern)))
      << "no /" << pattern << "/ in\n"
      << text;
}

// A run of probe_big_memory with `objects` of 1 GiB and `pages` written in
// each, faulting at its end, its core to `core`, more options before it.
std::vector<std::string> BigMemoryRun(const std::string& core, uint64_t objects,
                                      uint64_t pages,
                                      std::vector<std::string> options = {}) {
  std::string hex;
  for (uint64_t word : {objects, pages})
    for (int byte = 0; byte < 8; ++byte) {
      char pair[3];
      std::snprintf(pair, sizeof(pair), "%02x",
                    static_cast<unsigned>(word >> (8 * byte) & 0xff));
      hex += pair;
    }
  std::vector<std::string> args = {"--core",          core,    "--msg",
                                   "0x40000001:vmas", "--raw", hex + ":0"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(IMAGE_PROBE_BIG_MEMORY);
  return args;
}

// The bytes of `path` that are not holes, as SEEK_DATA and SEEK_HOLE find
// them: what the file takes on disk.
uint64_t StoredBytes(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return 0;
  }
  uint64_t stored = 0;
  for (off_t data = lseek(fd, 0, SEEK_DATA); data >= 0;) {
    const off_t hole = lseek(fd, data, SEEK_HOLE);
    stored += hole - data;
    data = lseek(fd, hole, SEEK_DATA);
  }
  close(fd);
  return stored;
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST(CoreFile, AFaultsCoreShowsGdbTheFaultingFrame) {
  const std::string core = TempPath("core");
  CommandResult run = RunCommand({"--core", core, IMAGE_PROBE_NULL_WRITE});
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_NE(run.err.find("yennor-run: core written to " + core + "\n"),
            std::string::npos)
      << run.err;
  std::string out = RunGdbOnCore(IMAGE_PROBE_NULL_WRITE, core,
                                 {"bt", "p/x $rip", "p $_siginfo.si_signo"});
  ExpectMatch(out, "Program terminated with signal SIGSEGV");
  ExpectMatch(out,
              "\n#0  WriteThroughNull \\(\\) at /.*/null_write.cpp:9\n"
              "#1  0x[0-9a-f]+ in main \\(\\) at /.*/null_write.cpp:13\n");
  // The registers are those of the fault: rip at the faulting write.
  std::smatch rip;
  ASSERT_TRUE(std::regex_search(out, rip, std::regex("\\$1 = (0x[0-9a-f]+)")))
      << out;
  EXPECT_NE(run.err.find("killed by SIGSEGV at " + rip[1].str() + " "),
            std::string::npos)
      << run.err;
  ExpectMatch(out, "\n\\$2 = 11\n");
  std::filesystem::remove(core);
}

TEST(CoreFile, CoreAlwaysWritesOneAtTheExitWithTheSlots) {
  const std::string core = TempPath("core");
  CommandResult run = RunCommand({"--core", core, "--core-always", "--msg",
                                  "0x40000001:vmas@5", IMAGE_CORVANE});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::string out =
      RunGdbOnCore(IMAGE_CORVANE, core, {"p gSelfVmasCap", "p gSelfProcCap"});
  ExpectMatch(out, "\n\\$1 = 5\n\\$2 = 0\n");
  std::filesystem::remove(core);
}

TEST(CoreFile, AnExitWritesNoCoreWithoutCoreAlways) {
  const std::string core = TempPath("core");
  CommandResult run = RunCommand({"--core", core, IMAGE_CORVANE});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(core));
  // The path is checked before the run, but a file already there keeps what
  // it holds when no core comes.
  const std::string old = TempPath("old-core");
  std::FILE* file = std::fopen(old.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("an older core", file);
  std::fclose(file);
  run = RunCommand({"--core", old, IMAGE_CORVANE});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadFile(old), "an older core");
}

// The path is checked before the run (see the usage errors); a core that
// still cannot be written in full is removed, not left half written.
TEST(CoreFile, ACoreThatCannotBeWrittenIsAFailureOfTheStandIn) {
  const std::string core = TempPath("core");
  // Linux refuses to grow the stand-in's files past 64 KiB: the stack
  // window's file fits, the core does not.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  small.rlim_cur = 16 * kPage;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Command command({"--core", core, IMAGE_PROBE_NULL_WRITE});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  CommandResult run = command.Finish();
  EXPECT_EQ(run.exit_code, 4) << run.err;
  EXPECT_NE(run.err.find("yennor-run: no core written: " + core +
                         ": write: File too large\n"),
            std::string::npos)
      << run.err;
  // The ending is still reported as it was.
  EXPECT_NE(run.err.find("yennor-run: killed by SIGSEGV"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(core));
}

// Four untouched objects of 1 GiB each: their pages are never read, and
// they are holes in the core, as are pages that were written but hold only
// zeros. gdb reads both as the zeros the image would read.
TEST(CoreFile, UntouchedAndZeroPagesAreHolesGdbReadsAsZeros) {
  const std::string core = TempPath("core");
  CommandResult run = RunCommand(BigMemoryRun(core, 4, 8));
  ASSERT_EQ(run.exit_code, 3) << run.err;
  EXPECT_GT(FileSize(core), uint64_t{4} << 30);
  // The 24 pages written with more than zeros, the stack and the image.
  EXPECT_LT(StoredBytes(core), uint64_t{1} << 20);
  std::string out = RunGdbOnCore(
      IMAGE_PROBE_BIG_MEMORY, core,
      {"bt 1", "x/gx gObjects[2] + 5 * 4096", "x/gx gObjects[0] + 3 * 4096",
       "x/gx gObjects[3] + 0x3ffff000"});
  ExpectMatch(out, "\n#0  WriteThroughNull \\(\\) at /.*/big_memory.cpp:");
  ExpectMatch(out,
              ":\t0x0000000200000006\n.*:\t0x0000000000000000\n"
              ".*:\t0x0000000000000000\n");
}

// What a core stores (its header pages and every page of memory written)
// stays within its bound: a core that needs exactly the bound is whole, one
// that needs a byte more loses its last page of memory, and says so. The
// stack goes first, so gdb still has the frames.
TEST(CoreFile, ACoreStoresNoMoreThanItsBound) {
  const std::string core = TempPath("core");
  CommandResult whole = RunCommand(BigMemoryRun(core, 1, 64));
  ASSERT_EQ(whole.exit_code, 3) << whole.err;
  const uint64_t needed = StoredBytes(core);
  ASSERT_GT(needed, 60 * kPage);

  CommandResult at_bound = RunCommand(
      BigMemoryRun(core, 1, 64, {"--core-limit", std::to_string(needed)}));
  EXPECT_EQ(at_bound.exit_code, 3) << at_bound.err;
  EXPECT_NE(at_bound.err.find("yennor-run: core written to " + core + "\n"),
            std::string::npos)
      << at_bound.err;
  EXPECT_EQ(StoredBytes(core), needed);

  const uint64_t bound = needed - 1;
  CommandResult cut = RunCommand(
      BigMemoryRun(core, 1, 64, {"--core-limit", std::to_string(bound)}));
  EXPECT_EQ(cut.exit_code, 3) << cut.err;
  EXPECT_NE(cut.err.find("yennor-run: core written to " + core +
                         ", cut short at its bound of " +
                         std::to_string(bound) + " bytes"),
            std::string::npos)
      << cut.err;
  EXPECT_EQ(StoredBytes(core), needed - kPage);
  // Page 63 of the object, its last, is left out.
  std::string out = RunGdbOnCore(
      IMAGE_PROBE_BIG_MEMORY, core,
      {"bt 1", "x/gx gObjects[0] + 62 * 4096", "x/gx gObjects[0] + 63 * 4096"});
  ExpectMatch(out, "\n#0  WriteThroughNull \\(\\) at /.*/big_memory.cpp:");
  ExpectMatch(out, ":\t0x000000000000003f\n");
  ExpectMatch(out, "Cannot access memory at address");
}

// Without --core-limit, an image that wrote 1 GiB of pages gets a core of
// at most 256 MiB.
TEST(CoreFile, TheDefaultBoundIs256MiB) {
  const std::string core = TempPath("core");
  CommandResult run = RunCommand(BigMemoryRun(core, 1, 262144));
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_NE(run.err.find(", cut short at its bound of 268435456 bytes"),
            std::string::npos)
      << run.err;
  EXPECT_LE(StoredBytes(core), uint64_t{256} << 20);
}

// An interrupt while the core is written stops the write at once; what was
// written stays a core gdb opens, and the run ends as one the interrupt
// ended, with 128 + its number. The stand-in is stopped while it writes, so
// the interrupt comes before the write can end.
TEST(CoreFile, AnInterruptStopsTheWriteAndLeavesACoreGdbOpens) {
  const std::string core = TempPath("core");
  Command command(BigMemoryRun(core, 1, 262144, {"--core-limit", "4G"}));
  // The time limit only guards against a write that never starts.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (FileSize(core) == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  command.Signal(SIGSTOP);
  command.Signal(SIGINT);
  command.Signal(SIGCONT);
  CommandResult run = command.Finish();
  EXPECT_EQ(run.exit_code, 128 + SIGINT) << run.err;
  EXPECT_NE(run.err.find("yennor-run: core written to " + core +
                         ", cut short by SIGINT"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("yennor-run: killed by SIGSEGV"), std::string::npos);
  EXPECT_LT(StoredBytes(core), uint64_t{700} << 20);
  std::string out = RunGdbOnCore(IMAGE_PROBE_BIG_MEMORY, core, {"bt 1"});
  ExpectMatch(out, "\n#0  WriteThroughNull \\(\\) at /.*/big_memory.cpp:");
}

TEST(CoreFile, CoreAlwaysNeedsCore) {
  CommandResult run = RunCommand({"--core-always", IMAGE_CORVANE});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(
      run.err.starts_with("yennor-run: --core-always needs --core FILE\n"))
      << run.err;
}

}  // namespace
}  // namespace yhost::testing
