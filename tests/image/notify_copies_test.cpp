// Copies of a notify template share its one listener: what comes there
// from one copy is never taken as another's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "elf/elf_image.h"
#include "elf/image_file.h"
#include "notify/notify_target.h"
#include "tracer/run_setup.h"

namespace yhost::testing {
namespace {

// Waits, against a hang, until `pid` sleeps in a system call: its
// notification is on the listener by then. A sleep outside any call, in a
// page fault say, reads as -1.
bool WaitsInACall(pid_t pid) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    std::string state;
    std::ifstream("/proc/" + std::to_string(pid) + "/syscall") >> state;
    if (!state.empty() && state != "running" && state != "-1") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The first copy is let go after its first call, to wait in its second,
// unread; the second copy's first resume finds that call first.
TEST(NotifyCopies, ACallOfAnotherCopyIsNotTakenAsThisCopys) {
  Result<ImageFile> file = ImageFile::Open(IMAGE_CORVANE);
  ASSERT_TRUE(file);
  Result<ElfImage> elf = ElfImage::Read(*file);
  ASSERT_TRUE(elf);
  Result<std::unique_ptr<NotifyTarget>> tmpl =
      NotifyTarget::Start(*file, CallSite(*elf));
  ASSERT_TRUE(tmpl) << tmpl.error();
  ASSERT_TRUE((*tmpl)->Prepare());
  ASSERT_TRUE((*tmpl)->MakeTemplate());
  Result<std::unique_ptr<PtraceTarget>> first = (*tmpl)->Fork();
  ASSERT_TRUE(first) << first.error();
  Result<Stop> call = (*first)->Resume(Target::Motion::kRun);
  ASSERT_TRUE(call) << call.error();
  ASSERT_EQ(call->kind, Stop::Kind::kCall);
  ASSERT_TRUE((*first)->AnswerCall(call->regs));
  ASSERT_TRUE(WaitsInACall((*first)->ProcessId()));

  Result<std::unique_ptr<PtraceTarget>> second = (*tmpl)->Fork();
  ASSERT_TRUE(second) << second.error();
  Result<Stop> stolen = (*second)->Resume(Target::Motion::kRun);
  ASSERT_FALSE(stolen) << "the first copy's call stopped the second";
  EXPECT_NE(
      stolen.error().find("process " + std::to_string((*first)->ProcessId())),
      std::string::npos)
      << stolen.error();
}

}  // namespace
}  // namespace yhost::testing
