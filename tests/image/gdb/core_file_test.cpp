// --core and --core-always: an ELF core of the image that gdb opens, with
// the faulting frame, the registers and the slots.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "gdb_session.h"

namespace yhost::testing {
namespace {

void ExpectMatch(const std::string& text, const std::string& pattern) {
  EXPECT_TRUE(std::regex_search(text, std::regex(pattern)))
      << "no /" << pattern << "/ in\n"
      << text;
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
}

TEST(CoreFile, ACoreThatCannotBeWrittenIsAFailureOfTheStandIn) {
  CommandResult run =
      RunCommand({"--core", "/nonexistent/dir/core", IMAGE_PROBE_NULL_WRITE});
  EXPECT_EQ(run.exit_code, 4) << run.err;
  EXPECT_NE(
      run.err.find("yennor-run: no core written: /nonexistent/dir/core: "),
      std::string::npos)
      << run.err;
  // The ending is still reported as it was.
  EXPECT_NE(run.err.find("yennor-run: killed by SIGSEGV"), std::string::npos);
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
