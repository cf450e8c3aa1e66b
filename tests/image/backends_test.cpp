// The two backends against each other on the probes whose ends take the
// notify backend off its fast path: a map and the heap (calls handed to the
// tracer), a deadlock (a notified call stopped for its registers), a core
// at a notified exit, a call from the stand-in's own call site, the gates
// Linux offers and the kernel does not, the vsyscall page, a fault and the
// time limit.
#include <gtest/gtest.h>

#include "image_runner.h"

namespace yhost::testing {
namespace {

struct Case {
  std::vector<std::string> args;  // before the image
  std::string image;
  // Where the time limit stopped the image depends on when it came: its
  // stop, and the closing line that names it, are left out.
  bool stopped_anywhere = false;
};

// Everything a run printed and wrote, on one backend.
struct BackendRun {
  CommandResult command;
  nlohmann::json report;
};

BackendRun RunOn(const char* backend, const Case& c) {
  const std::string report = TempPath(std::string(backend) + ".json");
  std::vector<std::string> args = {std::string("--backend=") + backend,
                                   "--report", report};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back(c.image);
  BackendRun run{RunCommand(args), ReadReport(report)};
  run.report.erase("wall_seconds");
  return run;
}

// The same output, closing line, exit code and report (its wall time
// aside): registers, backtrace and fault included.
TEST(Backends, GiveTheSameRunAtEveryEnding) {
  const Case cases[] = {
      {{"--msg", "InitSelfVmas:vmas@5"}, IMAGE_PROBE_MAP_MEMORY},
      {{}, IMAGE_PROBE_HEAP},
      {{"--empty"}, IMAGE_PROBE_RECV_FOREVER},
      {{"--core", TempPath("core"), "--core-always"}, IMAGE_CORVANE},
      {{}, IMAGE_PROBE_CALL_SITE_SYSCALL},
      {{}, IMAGE_PROBE_INT80_CALL},
      {{}, IMAGE_PROBE_COMPAT_SYSCALL},
      {{}, IMAGE_PROBE_VSYSCALL_TIME},
      {{}, IMAGE_PROBE_NULL_WRITE},
      {{}, IMAGE_PROBE_UNMAPPED_RECORD},
      {{"--timeout", "0.2"}, IMAGE_PROBE_SPIN, true},
  };
  for (const Case& c : cases) {
    BackendRun ptrace = RunOn("ptrace", c);
    BackendRun notify = RunOn("notify", c);
    ASSERT_TRUE(ptrace.report.contains("ending")) << c.image;
    EXPECT_EQ(notify.command.exit_code, ptrace.command.exit_code) << c.image;
    EXPECT_EQ(notify.command.out, ptrace.command.out) << c.image;
    if (c.stopped_anywhere) {
      ptrace.report.erase("stop");
      notify.report.erase("stop");
    } else {
      EXPECT_EQ(notify.command.err, ptrace.command.err) << c.image;
    }
    EXPECT_EQ(notify.report, ptrace.report) << c.image;
  }
}

}  // namespace
}  // namespace yhost::testing
