// The fork server as the fuzzer drives it: breakpoints planted in the
// template reach every copy, each is hit once a run, and a run is the one
// RunImage makes.
#include "batch/fork_server.h"

#include <gtest/gtest.h>

#include "elf/elf_image.h"
#include "elf/image_file.h"
#include "image_runner.h"
#include "tracer/debugger.h"

namespace yhost::testing {
namespace {

uint64_t Address(const std::string& image, const char* symbol) {
  Result<ElfImage> elf = ElfImage::Read(image);
  const ElfSymbol* found = elf ? elf->FindSymbol(symbol) : nullptr;
  EXPECT_NE(found, nullptr) << symbol;
  return found ? found->value : 0;
}

std::unique_ptr<ForkServer> StartServer(const std::string& image) {
  Result<ImageFile> file = ImageFile::Open(image);
  EXPECT_TRUE(file) << file.error();
  if (!file) return nullptr;
  Result<std::unique_ptr<ForkServer>> server =
      ForkServer::Start(*file, TestBackend());
  EXPECT_TRUE(server) << server.error();
  return server ? std::move(*server) : nullptr;
}

RunResult RunOn(ForkServer& server, const TraceOptions& options) {
  Result<Kernel> kernel = Kernel::Create(DefaultScenario());
  EXPECT_TRUE(kernel) << kernel.error();
  return server.Run(std::move(*kernel), options);
}

void ExpectSameRun(const RunResult& run, const RunResult& expected) {
  EXPECT_EQ(Describe(run.outcome), Describe(expected.outcome));
  EXPECT_EQ(run.lines, expected.lines);
  EXPECT_EQ(run.symbols, expected.symbols);
  EXPECT_EQ(run.calls.size(), expected.calls.size());
}

// SysCall1 runs for each of corvane's nine calls, and is one hit all the
// same; a breakpoint taken out of the template no longer reaches a copy.
TEST(ForkServer, TemplateBreakpointsAreHitOnceARunByEveryCopy) {
  std::unique_ptr<ForkServer> server = StartServer(IMAGE_CORVANE);
  ASSERT_TRUE(server);
  const uint64_t main = Address(IMAGE_CORVANE, "main");
  const uint64_t parse = Address(IMAGE_CORVANE, "_Z13ParseInitPortm");
  const uint64_t gate = Address(IMAGE_CORVANE, "SysCall1");
  for (uint64_t addr : {gate, main, parse})
    ASSERT_TRUE(server->InsertBreakpoint(addr));
  const RunResult plain = RunImageAt(IMAGE_CORVANE);
  for (int run = 0; run < 2; ++run) {
    ExpectSameRun(RunOn(*server, TestOptions()), plain);
    EXPECT_EQ(server->hits(), (std::vector<uint64_t>{main, parse, gate}));
  }
  ASSERT_TRUE(server->RemoveBreakpoint(parse));
  ExpectSameRun(RunOn(*server, TestOptions()), plain);
  EXPECT_EQ(server->hits(), (std::vector<uint64_t>{main, gate}));
}

// An image's own int3 is no breakpoint of the server's: it ends the copy
// as it ends a single run.
TEST(ForkServer, AnImagesOwnTrapEndsItsRun) {
  std::unique_ptr<ForkServer> server = StartServer(IMAGE_PROBE_BREAKPOINT);
  ASSERT_TRUE(server);
  ASSERT_TRUE(
      server->InsertBreakpoint(Address(IMAGE_PROBE_BREAKPOINT, "_start")));
  ExpectSameRun(RunOn(*server, TestOptions()),
                RunImageAt(IMAGE_PROBE_BREAKPOINT));
  EXPECT_EQ(server->hits().size(), 1u);
}

class NoDebugger : public Debugger {
 public:
  Decision OnStop(Target&, int) override { return {}; }
  void EndWaitsAt(Deadline&) override {}
  void OnEnd(const RunOutcome&) override {}
};

// What the server cannot run as asked fails the run, saying so; counting
// is refused only while breakpoints are planted.
TEST(ForkServer, RefusesADebuggerAndCountingWhileBreakpointsArePlanted) {
  std::unique_ptr<ForkServer> server = StartServer(IMAGE_CORVANE);
  ASSERT_TRUE(server);
  NoDebugger debugger;
  TraceOptions debugged = TestOptions();
  debugged.debugger = &debugger;
  EXPECT_EQ(RunOn(*server, debugged).outcome.kind, RunOutcome::Kind::kFailed);
  ASSERT_TRUE(server->InsertBreakpoint(Address(IMAGE_CORVANE, "main")));
  TraceOptions counted = TestOptions();
  counted.count_instructions = true;
  EXPECT_EQ(RunOn(*server, counted).outcome.kind, RunOutcome::Kind::kFailed);
  // Once none is left, a run counts again, on ptrace's single steps.
  ASSERT_TRUE(server->RemoveBreakpoint(Address(IMAGE_CORVANE, "main")));
  RunResult run = RunOn(*server, counted);
  if (TestBackend() == Backend::kNotify) {
    EXPECT_EQ(run.outcome.failure,
              "counting instructions needs the ptrace backend");
    return;
  }
  EXPECT_EQ(run.outcome.kind, RunOutcome::Kind::kExited);
  EXPECT_TRUE(run.instructions.has_value());
}

}  // namespace
}  // namespace yhost::testing
