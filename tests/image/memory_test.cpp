// The tracer's access to the image's memory: mapping, all-or-nothing
// writes and reading text up to the edge of a mapping.
#include <gtest/gtest.h>

#include "image_runner.h"

namespace yhost::testing {
namespace {

TEST(Memory, MappedMemoryIsZeroedReadableAndWritable) {
  RunResult run =
      RunImageAt(IMAGE_PROBE_MAP_MEMORY, MessagesOfTypes({0x40000001}));
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 0u) << "step that failed";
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
