// yennor-run killed at any moment, its start included, leaves no image
// process behind, and no image runs a single Linux call untraced meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "elf/image_file.h"
#include "image_runner.h"
#include "ptrace/traced_child.h"

namespace yhost::testing {
namespace {

// Enough runs to land in the few hundred microseconds between fork and the
// image's first instruction many times over.
constexpr int kRuns = 400;
constexpr int kMaxDelayMicroseconds = 5000;
// A guard against a hang, not a speed goal: an image left behind keeps the
// pipe open, and its end of file never comes.
constexpr int kEndOfFileWaitMs = 3000;

// yennor-run on the probe, its stdout and stderr on one pipe; `batch`, when
// given, the --batch file it runs.
pid_t Spawn(int out, std::string batch = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  std::string program = YENNOR_RUN;
  std::vector<std::string> args =
      batch.empty()
          ? WithTestBackend({IMAGE_PROBE_LINUX_WRITE})
          : std::vector<std::string>{
                "--backend",
                TestBackend() == Backend::kNotify ? "notify" : "ptrace",
                "--batch", batch, IMAGE_PROBE_LINUX_WRITE};
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                           argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// What is written to `fd` until every writer has closed it; false when
// one still holds it open after the wait.
bool ReadToEnd(int fd, std::string* text) {
  auto until = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(kEndOfFileWaitMs);
  pollfd p{fd, POLLIN, 0};
  while (std::chrono::steady_clock::now() < until && poll(&p, 1, 100) >= 0) {
    char buffer[4096];
    if (p.revents == 0) continue;
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got <= 0) return got == 0;
    // An untraced image writes without end; its first lines tell enough.
    if (text->size() < 4096) text->append(buffer, got);
  }
  return false;
}

// The processes this one has as children: with it a subreaper, the
// images of killed stand-ins come back to it.
std::vector<pid_t> Children() {
  std::vector<pid_t> pids;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream file(task.path() / "children");
    for (pid_t pid; file >> pid;) pids.push_back(pid);
  }
  return pids;
}

// Kills and reaps every child left.
void KillLeftovers() {
  for (pid_t pid : Children()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// Kills yennor-run, started with `batch` (see Spawn), at random moments
// kRuns times: how often an image was left behind, and how often one ran
// a Linux call untraced.
std::pair<int, int> KillAtRandom(const std::string& batch) {
  EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay(0, kMaxDelayMicroseconds);
  int left_behind = 0, untraced = 0;
  for (int run = 0; run < kRuns; ++run) {
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_t pid = Spawn(out[1], batch);
    close(out[1]);
    EXPECT_GT(pid, 0);
    usleep(delay(random));
    kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    std::string text;
    bool closed = ReadToEnd(out[0], &text);
    close(out[0]);
    KillLeftovers();
    if (!closed) ++left_behind;
    if (text.find("untraced") != std::string::npos) ++untraced;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  return {left_behind, untraced};
}

TEST(Containment, StandInKilledAtAnyMomentLeavesNoImage) {
  auto [left_behind, untraced] = KillAtRandom("");
  EXPECT_EQ(left_behind, 0) << "of " << kRuns << " runs";
  EXPECT_EQ(untraced, 0) << "of " << kRuns << " runs";
}

// In a batch the template and a copy of it live side by side, the copy
// forked inside the traced template: neither outlives the stand-in.
TEST(Containment, StandInKilledMidBatchLeavesNoTemplateNorCopy) {
  const std::string batch = TempPath("batch.jsonl");
  std::ofstream(batch) << "{\"scenario\": [], \"timeout_seconds\": 0.001}\n"
                          "{\"scenario\": []}\n";
  auto [left_behind, untraced] = KillAtRandom(batch);
  EXPECT_EQ(left_behind, 0) << "of " << kRuns << " runs";
  EXPECT_EQ(untraced, 0) << "of " << kRuns << " runs";
}

// The image as the stand-in starts it, then left untraced before its first
// instruction, as a tracer that dies leaves it for a moment: the probe's
// one write must fail with ENOSYS (it then dies of SIGILL) and print
// nothing. The probe writes to the pipe; the helper is its parent.
TEST(Containment, AnImageLeftWithoutItsTracerRunsNoLinuxCall) {
  EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t helper = fork();
  if (helper == 0) {
    dup2(out[1], 2);
    Result<ImageFile> file = ImageFile::Open(IMAGE_PROBE_UNTRACED_WRITE);
    if (!file) _exit(100);
    Result<std::unique_ptr<TracedChild>> child =
        TracedChild::Start(*file, -1, 0);
    if (!child) _exit(100);
    const pid_t image = (*child)->pid();
    if (ptrace(PTRACE_DETACH, image, nullptr, nullptr) != 0) _exit(101);
    int status = 0;
    if (waitpid(image, &status, 0) != image) _exit(102);
    _exit(WIFSIGNALED(status) ? WTERMSIG(status) : 103);
  }
  close(out[1]);
  std::string text;
  EXPECT_TRUE(ReadToEnd(out[0], &text)) << "the image never ended";
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  KillLeftovers();
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_EQ(text, "");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), SIGILL)
      << "SIGSEGV (11): the write ran; 100 and up: the helper failed";
}

}  // namespace
}  // namespace yhost::testing
