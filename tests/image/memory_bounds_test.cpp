// yennor-run's own memory: short of it, the run ends as the stand-in's
// failure with its closing line, never by an abort.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "address_sanitizer.h"
#include "image_runner.h"
#include "run/message_spec.h"
#include "run/options.h"
#include "run/report.h"
#include "run/summary_table.h"

namespace yhost::testing {
namespace {

struct LimitedRun {
  int exit_code = -1;  // 128 + signal when killed by one
  std::string err;
  uint64_t peak_bytes = 0;  // the largest resident set it had
};

// yennor-run with `args` and at most `bytes` of address space; its
// standard output is thrown away.
LimitedRun RunWithAddressSpace(const std::vector<std::string>& args,
                               rlim_t bytes = RLIM_INFINITY) {
  LimitedRun run;
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  const pid_t pid = SpawnYennorRun(args, err[1], [bytes] {
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    return true;
  });
  close(err[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(err[0], buffer, sizeof(buffer))) > 0)
    run.err.append(buffer, got);
  close(err[0]);
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    run.exit_code =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peak_bytes = uint64_t(usage.ru_maxrss) << 10;
  }
  return run;
}

// The limits move the allocation that fails through the run: the command
// line's queue, the kernel's, the calls kept.
// Each run either ends as it would with memory to spare or as the
// stand-in's failure.
TEST(MemoryBounds, RunningOutOfMemoryIsAFailureNotAnAbort) {
  if (UnderAddressSanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  const std::vector<std::string> args = {"--msg", "0x40000000", "--repeat",
                                         "20000", IMAGE_CORVANE};
  int failures = 0, exits = 0;
  for (rlim_t mib : {6, 8, 12, 16, 64}) {
    LimitedRun run = RunWithAddressSpace(args, mib << 20);
    SCOPED_TRACE(std::to_string(mib) + " MiB: " + run.err);
    if (run.exit_code == 0) {
      EXPECT_NE(run.err.find("yennor-run: exit status 0\n"), std::string::npos);
      ++exits;
      continue;
    }
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_TRUE(run.err.ends_with("yennor-run: failed: out of memory\n") ||
                run.err.find("yennor-run: failed: out of system resources") !=
                    std::string::npos);
    ++failures;
  }
  EXPECT_GT(failures, 0) << "no limit was low enough to fail";
  EXPECT_GT(exits, 0) << "no limit was high enough to run";
}

// Short of memory at any point, the report is whole or not there: it is
// renamed into place only once finished, and nothing else is left beside
// it. The limits move the failure from before the report is begun (no
// file) to none at all; a run that fails once the report is begun (the
// report's own writing) writes a failed report.
TEST(MemoryBounds, AReportIsWholeOrNoneWhenMemoryRunsOut) {
  if (UnderAddressSanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  const std::string report = TempPath("report.json");
  const std::filesystem::path dir = std::filesystem::path(report).parent_path();
  int failures = 0, exits = 0;
  for (rlim_t mib = 16; mib <= 48; ++mib) {
    std::filesystem::remove(report);
    LimitedRun run = RunWithAddressSpace(
        {"--report", report, "--msg", "7", "--repeat", "400000", IMAGE_CORVANE},
        mib << 20);
    SCOPED_TRACE(std::to_string(mib) + " MiB: " + run.err);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      EXPECT_EQ(entry.path(), report) << "left beside the report";
    failures += run.exit_code == 4;
    if (!std::filesystem::exists(report)) {
      EXPECT_EQ(run.exit_code, 4);
      continue;
    }
    const nlohmann::json r = ReadReport(report);
    if (run.exit_code == 4) {
      EXPECT_EQ(r["ending"], "failed");
      EXPECT_TRUE(run.err.ends_with(
          "yennor-run: failed: " + r["failure"].get<std::string>() + "\n"));
    } else {
      EXPECT_EQ(r["ending"], "exited");
      ++exits;
    }
  }
  EXPECT_GT(failures, 0) << "no limit was low enough to fail";
  EXPECT_GT(exits, 0) << "no limit was high enough to run";
}

// The least address space in which yennor-run starts at all, to
// `kFineStep`: below it the C library's own start fails, before any code
// of the stand-in's runs.
constexpr rlim_t kFineStep = rlim_t{16} << 10;

rlim_t LeastToStart() {
  rlim_t fails = 0, starts = rlim_t{64} << 20;
  while (starts - fails > kFineStep) {
    const rlim_t middle = (fails + starts) / 2 / kFineStep * kFineStep;
    (RunWithAddressSpace({"--version"}, middle).exit_code == 0 ? starts
                                                               : fails) =
        middle;
  }
  return starts;
}

// The DWARF read short of memory, coverage's line tables at the start and
// a fault's source lines at the end: from the least address space that
// starts yennor-run up, in fine steps (libdw's allocations and its large
// frames fail in narrow bands), each run ends as it would with memory to
// spare or as the stand-in's failure, and says so when the report asked
// for is missing; never by a crash, nor by libdw's own exit 1.
TEST(MemoryBounds, ReadingTheDwarfShortOfMemoryIsAFailureNotACrash) {
  if (UnderAddressSanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  const std::string report = TempPath("report.json");
  const std::string coverage = TempPath("coverage.info");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;  // with memory to spare
  };
  const Case cases[] = {
      {"coverage",
       {"--coverage", coverage, "--report", report, IMAGE_CORVANE},
       0},
      {"a fault's source lines",
       {"--report", report, IMAGE_PROBE_NULL_WRITE},
       3},
  };
  const rlim_t least = LeastToStart();
  for (const Case& c : cases) {
    int failures = 0, endings = 0;
    for (rlim_t bytes = least; bytes < least + (rlim_t{6} << 20);
         bytes += kFineStep) {
      std::filesystem::remove(report);
      std::filesystem::remove(coverage);
      LimitedRun run = RunWithAddressSpace(c.args, bytes);
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bytes >> 10) +
                   " KiB: " + run.err);
      if (run.exit_code == c.exit_code) {
        ++endings;
        continue;
      }
      ++failures;
      ASSERT_EQ(run.exit_code, 4);
      if (!std::filesystem::exists(report))
        EXPECT_TRUE(run.err.ends_with("yennor-run: cannot write report " +
                                      report + "\n"));
    }
    EXPECT_GT(failures, 0) << c.name << ": no limit was low enough to fail";
    EXPECT_GT(endings, 0) << c.name << ": no limit was high enough to run";
  }
}

// The command lines that fill the bound on the init messages' cost with
// messages of one shape: the kernel's queue and the objects all live at
// once, the image exiting at its first call.
TEST(MemoryBounds, TheLargestScenariosStayWithinTwoGiB) {
  // Sixteen capabilities a message took 3.9 GB when a capability was
  // charged 16 bytes.
  for (const char* shape : {"00:16"}) {
    Result<InitMessage> message = ParseRawMessage(shape);
    ASSERT_TRUE(message) << message.error();
    const uint64_t most = kMaxScenarioCost / MessageCost(*message);
    LimitedRun run =
        RunWithAddressSpace({"--raw", shape, "--repeat", std::to_string(most),
                             IMAGE_PROBE_EXIT_STATUS});
    EXPECT_EQ(run.exit_code, 1) << shape << ": " << run.err;
    EXPECT_LE(run.peak_bytes, uint64_t{2} << 30) << shape;
    EXPECT_GT(run.peak_bytes, uint64_t{128} << 20)
        << shape << ": too little to have held the messages";
  }
}

// Past the calls kept for the report, calls are only counted: the report
// says how many were left out, and the summary, made as the calls happen,
// counts every one.
TEST(MemoryBounds, CallsPastTheKeptOnesAreCountedNotKept) {
  constexpr uint64_t kMessages = 500, kKept = 100;
  RunOptions command;
  command.image = IMAGE_CORVANE;
  command.scenario =
      MessagesOfTypes(std::vector<uint64_t>(kMessages, 0x40000000));
  const std::string path = TempPath("report.json");
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  ReportWriter writer(file, command, kKept);
  TraceOptions options = TestOptions();
  options.max_calls_kept = kKept;
  SummaryTable summary;
  uint64_t serviced = 0;
  options.on_call = [&](const CallRecord& call) {
    summary.Add(call);
    writer.AddCall(call);
    ++serviced;
  };
  RunResult run = RunImageAt(IMAGE_CORVANE, command.scenario, options);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  // A poll per message, one finding the port empty, the exit.
  ASSERT_EQ(serviced, kMessages + 2);
  ASSERT_EQ(run.calls.size(), kKept);
  EXPECT_EQ(run.calls_left_out, serviced - kKept);
  for (const CallSummary& call : run.calls)
    EXPECT_EQ(call.number, kYennorPortPoll);
  writer.Finish(run, 0);
  ASSERT_EQ(std::fclose(file), 0);
  const nlohmann::json report = ReadReport(path);
  EXPECT_EQ(report["calls"].size(), kKept);
  EXPECT_EQ(report["calls"].back()["name"], "YPortPoll");
  EXPECT_EQ(report["calls_left_out"], 402);
  const std::string table = summary.Format(false);
  EXPECT_NE(table.find("       501         1 YPortPoll\n"), std::string::npos)
      << table;
  EXPECT_NE(table.find("       502         1 total\n"), std::string::npos)
      << table;
}

}  // namespace
}  // namespace yhost::testing
