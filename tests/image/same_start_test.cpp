// The image starts the same on every run: however IMAGE is spelled, and
// whatever the environment and the stack limit yennor-run itself runs with,
// the records on its stack and the memory it maps have the same addresses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "image_runner.h"

namespace yhost::testing {
namespace {

namespace fs = std::filesystem;

// corvane's stderr under --trace, with a message that has it map memory.
std::string TraceOf(const std::string& image) {
  CommandResult run =
      RunCommand({"--msg", "0x40000001:vmas", "--msg", "7", "--trace", image});
  EXPECT_EQ(run.exit_code, 0) << image << ": " << run.err;
  return run.err;
}

TEST(SameStart, TheTraceDoesNotDependOnThePathOrTheEnvironment) {
  const fs::path image = fs::absolute(IMAGE_CORVANE);
  const std::string expected = TraceOf(image);
  ASSERT_NE(expected.find("YAddressSpaceMap("), std::string::npos) << expected;
  const fs::path relative = fs::relative(image);
  const std::string spellings[] = {
      relative,
      "./" + relative.string(),
      (image.parent_path() / "." / "." / "." / image.filename()).string(),
  };
  for (const std::string& spelling : spellings)
    EXPECT_EQ(TraceOf(spelling), expected) << "spelled " << spelling;

  setenv("YENNOR_SAME_START_PADDING", std::string(4096, 'x').c_str(), 1);
  EXPECT_EQ(TraceOf(image), expected) << "with a larger environment";
  unsetenv("YENNOR_SAME_START_PADDING");

  // Linux lays the mappings out from the stack's limit; beyond 128 MiB the
  // layout moves.
  rlimit stack;
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
  const rlimit raised = {stack.rlim_max, stack.rlim_max};
  if (stack.rlim_max > (rlim_t{256} << 20) &&
      setrlimit(RLIMIT_STACK, &raised) == 0) {
    EXPECT_EQ(TraceOf(image), expected) << "with the stack limit raised";
    setrlimit(RLIMIT_STACK, &stack);
  }
}

}  // namespace
}  // namespace yhost::testing
