// The tracer's access to the image's memory: mapping, all-or-nothing
// writes and reading text up to the edge of a mapping.
#include <gtest/gtest.h>

#include "image_runner.h"
#include "ytypes.h"

namespace yhost::testing {
namespace {

// The image's own memory map, read at its exit, shows the memory object
// readable and writable but not executable, as the kernel maps it.
TEST(Memory, MappedMemoryIsZeroedReadableAndWritable) {
  TraceOptions options = TestOptions();
  uint64_t vaddr = 0;
  options.on_call = [&](const CallRecord& call) {
    if (call.number == kYennorAddressSpaceMap && call.wrote(3))
      vaddr = call.written[3];
  };
  std::optional<ProcessMapping> mapped;
  options.on_end = [&](Target* target, const RunOutcome&) {
    if (!target) return;
    Result<std::vector<ProcessMapping>> maps = target->Mappings();
    if (!maps) return;
    for (const ProcessMapping& m : *maps)
      if (m.start <= vaddr && vaddr < m.end) mapped = m;
  };
  RunResult run = RunImageAt(IMAGE_PROBE_MAP_MEMORY,
                             MessagesOfTypes({0x40000001}), options);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 0u) << "step that failed";
  ASSERT_TRUE(mapped) << "nothing mapped at " << std::hex << vaddr;
  EXPECT_TRUE(mapped->read);
  EXPECT_TRUE(mapped->write);
  EXPECT_FALSE(mapped->execute);
}

// The stack window takes over the stack at the first call: what the image
// wrote pages deep before it, untouched pages between, is there after.
TEST(Memory, TheStackWindowKeepsWhatTheImageWroteBeforeItsFirstCall) {
  RunResult run = RunImageAt(IMAGE_PROBE_DEEP_STACK);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 0u);
  EXPECT_EQ(run.lines, std::vector<std::string>{"filled"});
}

TEST(Memory, FailedWriteChangesNothing) {
  RunResult run =
      RunImageAt(IMAGE_PROBE_ATOMIC_WRITE, MessagesOfTypes({0x41000000}));
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 0u) << "step that failed";
  EXPECT_EQ(run.unread_messages, 0u);
}

TEST(Memory, DebugTextIsReadUpToItsNulAndNoFurther) {
  RunResult run = RunImageAt(IMAGE_PROBE_DEBUG_LINES);
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  const std::vector<std::string> expected = {
      "plain line",
      "quote \" backslash \\ tab \t bell \a high \xc3\xa9 del \x7f",
      "across a page", "at the end", ""};
  EXPECT_EQ(run.lines, expected);
  EXPECT_EQ(run.outcome.status, 1u) << "a bad text pointer: INVALID_ARGUMENT";
}

}  // namespace
}  // namespace yhost::testing
