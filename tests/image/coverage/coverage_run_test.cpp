// yennor-run --coverage: the lines and functions runs executed, merged
// into one lcov tracefile, whichever way each run ended.
#include <elf.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coverage/tracefile.h"
#include "covered_run.h"
#include "image_runner.h"

namespace yhost::testing {
namespace {

// yennor-run's exit codes.
constexpr int kOtherStatus = 1;
constexpr int kKilled = 3;  // by a signal, the time limit or deadlock
constexpr int kStandInFailure = 4;

const std::string kMalloc =
    std::string(YENNOR_SOURCE_DIR) + "/lib/libc/src/malloc.cpp";
const std::string kNullWrite =
    std::string(YENNOR_SOURCE_DIR) + "/tests/image/probes/null_write.cpp";
const std::string kSpin =
    std::string(YENNOR_SOURCE_DIR) + "/tests/image/probes/spin.cpp";

// The lines in `file` as a run or a merge counted them: line to runs.
std::map<uint32_t, uint64_t> LinesOf(const std::string& tracefile,
                                     const std::string& file) {
  Result<Tracefile> read = Tracefile::Parse(ReadFile(tracefile));
  EXPECT_TRUE(read) << read.error();
  if (!read || !read->files().contains(file)) return {};
  return read->files().at(file).lines;
}

std::vector<std::string> Covered(const std::string& file,
                                 std::vector<std::string> args) {
  args.insert(args.begin(), {"--coverage", file});
  return args;
}

// The heap runs out only after hundreds of unexpected messages: its
// exhaustion path is 0 under the default scenario, and counted once such
// a run is merged in, while a line every run executes counts both.
TEST(Coverage, MergesRunsOfDifferentScenarios) {
  const std::string info = TempPath("corvane.info");
  CommandResult plain = RunCommand(Covered(info, {IMAGE_CORVANE}));
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  constexpr uint32_t kExhausted = 53;  // Exit(0xBEEF)
  constexpr uint32_t kEntry = 63;      // malloc's opening line
  std::map<uint32_t, uint64_t> once = LinesOf(info, kMalloc);
  ASSERT_TRUE(once.contains(kExhausted)) << ReadFile(info);
  EXPECT_EQ(once[kExhausted], 0u);
  // PollForIntCap is inlined into ParseInitPort: its lines count in its
  // own file, and the line calling it in the caller's.
  const std::string source =
      std::string(YENNOR_SOURCE_DIR) + "/lib/tobrin/src/";
  EXPECT_EQ(LinesOf(info, source + "port_server.cpp")[33], 1u);
  EXPECT_EQ(LinesOf(info, source + "init.cpp")[35], 1u);

  CommandResult full =
      RunCommand(Covered(info, {"--msg", "InitSelfVmas", "--msg", "7",
                                "--repeat", "500", IMAGE_CORVANE}));
  ASSERT_EQ(full.exit_code, kOtherStatus) << full.err;
  std::map<uint32_t, uint64_t> twice = LinesOf(info, kMalloc);
  EXPECT_EQ(twice[kExhausted], 1u);
  EXPECT_EQ(twice[kEntry], 1u);
  Result<Tracefile> read = Tracefile::Parse(ReadFile(info));
  ASSERT_TRUE(read);
  const std::string init = source + "init.cpp";
  ASSERT_TRUE(read->files().contains(init));
  EXPECT_EQ(read->files().at(init).functions.at("_Z13ParseInitPortm").runs, 2u);
}

// The breakpoints are the stand-in's alone: a covered run prints, traces
// and ends as the same run uncovered.
TEST(Coverage, RunsTheImageAsWithout) {
  const std::vector<std::vector<std::string>> kRuns = {
      {"--trace", IMAGE_CORVANE},
      {"--msg", "InitSelfVmas", "--msg", "7", "--repeat", "500", IMAGE_CORVANE},
      {"--keep-registers", IMAGE_PROBE_NULL_WRITE},
      {IMAGE_PROBE_BREAKPOINT},
  };
  const std::string info = TempPath("same.info");
  for (const std::vector<std::string>& args : kRuns) {
    SCOPED_TRACE(args.back());
    CommandResult plain = RunCommand(args);
    CommandResult covered = RunCommand(Covered(info, args));
    EXPECT_EQ(covered.exit_code, plain.exit_code);
    EXPECT_EQ(covered.out, plain.out);
    EXPECT_EQ(covered.err, plain.err);
  }
}

TEST(Coverage, ParallelRunsIntoOneFileEachCount) {
  const std::string info = TempPath("parallel.info");
  std::vector<std::unique_ptr<Command>> runs;
  for (int i = 0; i < 8; ++i)
    runs.push_back(
        std::make_unique<Command>(Covered(info, {IMAGE_PROBE_NULL_WRITE})));
  for (auto& run : runs) EXPECT_EQ(run->Finish().exit_code, kKilled);
  std::map<uint32_t, uint64_t> lines = LinesOf(info, kNullWrite);
  EXPECT_EQ(lines[13], 8u);
  EXPECT_EQ(lines[14], 0u);
}

// A fault, the time limit or an interrupt ends the run: what ran up to
// there is written all the same.
TEST(Coverage, EveryEndingWritesWhatRan) {
  const std::string fault = TempPath("fault.info");
  CommandResult faulted = RunCommand(Covered(fault, {IMAGE_PROBE_NULL_WRITE}));
  EXPECT_EQ(faulted.exit_code, kKilled) << faulted.err;
  // Up to the write through null on line 9; neither function returns.
  const std::map<uint32_t, uint64_t> kUpToTheFault = {
      {5, 1}, {8, 1}, {9, 1}, {10, 0}, {12, 1}, {13, 1}, {14, 0}};
  EXPECT_EQ(LinesOf(fault, kNullWrite), kUpToTheFault);

  const std::string timed = TempPath("timeout.info");
  CommandResult timed_out =
      RunCommand(Covered(timed, {"--timeout", "0.3", IMAGE_PROBE_SPIN}));
  EXPECT_NE(timed_out.err.find("timed out after 0.3 s"), std::string::npos)
      << timed_out.err;
  EXPECT_EQ(LinesOf(timed, kSpin)[5], 1u) << ReadFile(timed);

  const std::string stopped = TempPath("interrupt.info");
  Command interrupted(Covered(stopped, {IMAGE_PROBE_ANNOUNCE_THEN_SPIN}));
  ASSERT_TRUE(interrupted.ReadOutLine());
  interrupted.Signal(SIGINT);
  EXPECT_EQ(interrupted.Finish().exit_code, 128 + SIGINT);
  Result<Tracefile> read = Tracefile::Parse(ReadFile(stopped));
  ASSERT_TRUE(read) << read.error();
  uint64_t ran = 0;
  for (const auto& [file, counts] : read->files())
    for (const auto& [line, runs] : counts.lines) ran += runs;
  EXPECT_GT(ran, 0u);
}

// Runs of lines watched at their two ends: a branch's target starts one
// (the lines it skips did not run), a fault part way down one counts its
// lines up to the faulting one, a time-out inside a loop's body counts
// the whole body, which earlier passes ran, and a block ending in a kernel
// call counts by its calls.
TEST(Coverage, StraightLineRunsCountLineByLine) {
  const std::string probes =
      std::string(YENNOR_SOURCE_DIR) + "/tests/image/probes/";
  const std::string fault = TempPath("block_fault.info");
  EXPECT_EQ(RunCommand(Covered(fault, {IMAGE_PROBE_BLOCK_FAULT})).exit_code,
            kKilled);
  const std::map<uint32_t, uint64_t> kUpToTheFault = {
      {9, 1},  {10, 1}, {11, 0}, {12, 0}, {13, 0}, {14, 1}, {15, 1},
      {16, 1}, {17, 1}, {18, 1}, {19, 0}, {20, 0}, {21, 0}};
  EXPECT_EQ(LinesOf(fault, probes + "block_fault.S"), kUpToTheFault);

  const std::string loop = TempPath("block_loop.info");
  CommandResult timed_out =
      RunCommand(Covered(loop, {"--timeout", "0.3", IMAGE_PROBE_BLOCK_LOOP}));
  EXPECT_EQ(timed_out.exit_code, kKilled) << timed_out.err;
  const std::map<uint32_t, uint64_t> kEveryLine = {
      {8, 1},  {9, 1},  {10, 1}, {11, 1}, {12, 1},
      {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}};
  EXPECT_EQ(LinesOf(loop, probes + "block_loop.S"), kEveryLine);

  // The gate's pushes and its `syscall` are a block that its calls count,
  // unwatched.
  const std::string gate = TempPath("gate.info");
  EXPECT_EQ(RunCommand(Covered(gate, {IMAGE_CORVANE})).exit_code, 0);
  const std::map<uint32_t, uint64_t> lines =
      LinesOf(gate, std::string(YENNOR_SOURCE_DIR) + "/yennor/usr/ycall.S");
  EXPECT_EQ(lines.size(), 12u);
  for (const auto& [line, runs] : lines) EXPECT_EQ(runs, 1u) << line;
}

// The bytes of a core's executable segments, in their order.
std::string CodeOfCore(const std::string& core) {
  Elf64_Ehdr eh{};
  core.copy(reinterpret_cast<char*>(&eh), sizeof eh);
  std::string code;
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    core.copy(reinterpret_cast<char*>(&ph), sizeof ph,
              eh.e_phoff + i * sizeof ph);
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X))
      code += core.substr(ph.p_offset, ph.p_filesz);
  }
  return code;
}

// The breakpoints of lines that never ran are still in when the image
// faults: its core holds the code all the same.
TEST(Coverage, ACoreShowsTheImagesOwnCode) {
  const std::string plain = TempPath("plain.core");
  const std::string covered = TempPath("covered.core");
  EXPECT_EQ(RunCommand({"--core", plain, IMAGE_PROBE_NULL_WRITE}).exit_code,
            kKilled);
  EXPECT_EQ(RunCommand(Covered(TempPath("core.info"),
                               {"--core", covered, IMAGE_PROBE_NULL_WRITE}))
                .exit_code,
            kKilled);
  const std::string code = CodeOfCore(ReadFile(plain));
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(CodeOfCore(ReadFile(covered)), code);
}

TEST(Coverage, IncludeAndExcludeChooseTheFiles) {
  const std::string libc = std::string(YENNOR_SOURCE_DIR) + "/lib/libc";
  struct Case {
    std::vector<std::string> filter;
    bool libc_only;  // else: nothing of libc
  };
  const Case kCases[] = {
      {{"--coverage-include", libc}, true},
      {{"--coverage-exclude", libc}, false},
      {{"--coverage-include", std::string(YENNOR_SOURCE_DIR) + "/lib",
        "--coverage-exclude", libc},
       false},
  };
  int i = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.filter));
    const std::string info = TempPath("filter" + std::to_string(i++));
    std::vector<std::string> args = c.filter;
    args.push_back(IMAGE_CORVANE);
    ASSERT_EQ(RunCommand(Covered(info, args)).exit_code, 0);
    Result<Tracefile> read = Tracefile::Parse(ReadFile(info));
    ASSERT_TRUE(read);
    ASSERT_FALSE(read->files().empty());
    for (const auto& [file, counts] : read->files())
      EXPECT_EQ(file.starts_with(libc + "/"), c.libc_only) << file;
  }
}

// A file another tool wrote with records this one cannot keep is left as
// it was, and the run says so and fails.
TEST(Coverage, LeavesATracefileItCannotMergeIntoAsItWas) {
  const std::string info = TempPath("other.info");
  const std::string kOther = "SF:/a.c\nBRDA:1,0,0,1\nend_of_record\n";
  { std::ofstream(info) << kOther; }
  CommandResult run = RunCommand(Covered(info, {IMAGE_CORVANE}));
  EXPECT_EQ(run.exit_code, kStandInFailure) << run.err;
  EXPECT_NE(run.err.find("is not a tracefile to merge into: line 2"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(info), kOther);
}

// XDG_CACHE_HOME set, for yennor-run, to `dir` while the object lives.
class CacheAt {
 public:
  explicit CacheAt(const std::string& dir) {
    if (const char* was = std::getenv("XDG_CACHE_HOME")) was_ = was;
    setenv("XDG_CACHE_HOME", dir.c_str(), 1);
  }
  ~CacheAt() {
    if (was_)
      setenv("XDG_CACHE_HOME", was_->c_str(), 1);
    else
      unsetenv("XDG_CACHE_HOME");
  }

 private:
  std::optional<std::string> was_;
};

// The one entry of the cache at `dir`.
std::string EntryIn(const std::string& dir) {
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/yennor"))
    entries.push_back(e.path());
  EXPECT_EQ(entries.size(), 1u);
  return entries.empty() ? "" : entries[0];
}

// An image rewritten in place under the same name is read anew: its entry
// is of the image as it was.
TEST(Coverage, AStaleCacheEntryIsNotUsed) {
  CacheAt cache(TempPath("cache"));
  const std::string image = TempPath("image");
  std::filesystem::copy_file(IMAGE_CORVANE, image);
  ASSERT_EQ(RunCommand(Covered(TempPath("first.info"), {image})).exit_code, 0);
  {
    std::ofstream(image, std::ios::binary | std::ios::trunc)
        << ReadFile(IMAGE_PROBE_NULL_WRITE);
  }
  const std::string info = TempPath("second.info");
  EXPECT_EQ(RunCommand(Covered(info, {image})).exit_code, kKilled);
  EXPECT_EQ(LinesOf(info, kNullWrite)[13], 1u) << ReadFile(info);
  Result<Tracefile> read = Tracefile::Parse(ReadFile(info));
  ASSERT_TRUE(read);
  for (const auto& [file, counts] : read->files())
    EXPECT_FALSE(file.ends_with("corvane.cpp")) << file;
}

// An entry changed, cut short or emptied counts as none: the run reads the
// DWARF, counts as a run without a cache does and writes the entry anew.
TEST(Coverage, ADamagedCacheEntryIsReadAnew) {
  const std::string expected = TempPath("expected.info");
  {
    CacheAt none(TempPath("unused"));
    ASSERT_EQ(RunCommand(Covered(expected, {IMAGE_CORVANE})).exit_code, 0);
  }
  CacheAt cache(TempPath("cache"));
  ASSERT_EQ(
      RunCommand(Covered(TempPath("warm.info"), {IMAGE_CORVANE})).exit_code, 0);
  const std::string entry = EntryIn(TempPath("cache"));
  const std::string whole = ReadFile(entry);
  // A point moved to another line of its file, in a form that still reads.
  std::string moved = whole;
  const size_t lines = moved.find("\nlines ");
  ASSERT_NE(lines, std::string::npos);
  const size_t first = moved.find('\n', lines + 1) + 1;
  const size_t number = moved.find(' ', first) + 1;
  moved[number] = moved[number] == '9' ? '8' : '9';
  for (const std::string& damaged :
       {moved, whole.substr(0, whole.size() / 2), std::string()}) {
    { std::ofstream(entry, std::ios::binary | std::ios::trunc) << damaged; }
    const std::string info = TempPath("run.info");
    std::remove(info.c_str());
    CommandResult run = RunCommand(Covered(info, {IMAGE_CORVANE}));
    EXPECT_EQ(run.err, "yennor-run: exit status 0\n");
    EXPECT_EQ(ReadFile(info), ReadFile(expected));
    EXPECT_EQ(ReadFile(entry), whole);
  }
}

// A cache that cannot be written is no failure of the run.
TEST(Coverage, RunsWhereNoCacheCanBeWritten) {
  CacheAt cache("/proc/self/no-such-directory");
  const std::string info = TempPath("uncached.info");
  CommandResult run = RunCommand(Covered(info, {IMAGE_CORVANE}));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "yennor-run: exit status 0\n");
  EXPECT_EQ(LinesOf(info, std::string(YENNOR_SOURCE_DIR) +
                              "/sys/corvane/corvane.cpp")[9],
            1u);
}

Kernel DefaultKernel() {
  Result<Kernel> kernel = Kernel::Create(DefaultScenario());
  return std::move(*kernel);
}

// The image tests' own runs, in-process: each adds to the tracefile, but
// one counting instructions runs uncovered, and a tracefile that cannot
// be added to fails the test.
TEST(Coverage, InProcessRunsAddToTheTracefile) {
  const std::string info = TempPath("in_process.info");
  const std::string corvane =
      std::string(YENNOR_SOURCE_DIR) + "/sys/corvane/corvane.cpp";
  TraceOptions counting = TestOptions();
  counting.count_instructions = true;
  for (const TraceOptions& options : {TestOptions(), TestOptions(), counting}) {
    RunResult run =
        RunImageCoveredInto(info, IMAGE_CORVANE, DefaultKernel(), options);
    EXPECT_EQ(run.outcome.kind, RunOutcome::Kind::kExited);
    EXPECT_EQ(run.outcome.status, 0u);
  }
  EXPECT_EQ(LinesOf(info, corvane)[9], 2u) << ReadFile(info);

  // EXPECT_NONFATAL_FAILURE reaches only static names.
  static std::string unmergeable;
  unmergeable = info;
  { std::ofstream(unmergeable) << "not a tracefile\n"; }
  EXPECT_NONFATAL_FAILURE(RunImageCoveredInto(unmergeable, IMAGE_CORVANE,
                                              DefaultKernel(), TestOptions()),
                          "is not a tracefile to merge into");
}

// Without a line table there is nothing to cover: a usage error, before
// the run.
TEST(Coverage, RefusesAnImageWithoutLineTables) {
  const std::string stripped = TempPath("stripped");
  const std::string strip = "llvm-objcopy --strip-debug " +
                            std::string(IMAGE_CORVANE) + " " + stripped;
  ASSERT_EQ(std::system(strip.c_str()), 0);
  CommandResult run = RunCommand(Covered(TempPath("none.info"), {stripped}));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("the image has no DWARF line table"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace yhost::testing
