// What the image holds of Linux and of the stand-in, seen from outside at its
// first call: with standard descriptors closed at start, the stand-in's own
// files never take their numbers, and the image holds nothing of the
// stand-in's; and it has no vDSO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "image_runner.h"

namespace yhost::testing {
namespace {

namespace fs = std::filesystem;

// A guard against a hang, not a speed goal.
constexpr auto kFirstCallWait = std::chrono::seconds(10);
// The spinning probe's time limit, far beyond the wait: only the test ends
// the run, however slowly a busy machine starts it.
constexpr const char* kSpinLimit = "600";

// Descriptor number to what it names, of process `pid`.
std::map<int, std::string> Descriptors(pid_t pid) {
  std::map<int, std::string> fds;
  std::error_code error;
  fs::path dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    std::string target = fs::read_symlink(entry.path(), error).string();
    fds[std::stoi(entry.path().filename())] = target;
  }
  return fds;
}

pid_t FirstChild(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" +
                     std::to_string(pid) + "/children");
  pid_t child = -1;
  file >> child;
  return child;
}

bool HasStackWindow(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("yennor-stack") != std::string::npos) return true;
  return false;
}

bool NamesWindow(const std::map<int, std::string>& fds) {
  for (const auto& [fd, target] : fds)
    if (target.find("yennor-stack") != std::string::npos) return true;
  return false;
}

// Whether every descriptor of a listing could still be read: one closed
// between the listing and the reading shows as an empty name.
bool AllNamed(const std::map<int, std::string>& fds) {
  for (const auto& [fd, target] : fds)
    if (target.empty()) return false;
  return true;
}

// The image's descriptors once its first call has been serviced: its stack
// window is mapped and the stand-in's descriptor of it closed. Empty when
// that state never came. The child must run the image already: before its
// execve it still holds the stand-in's mapping of the window, and its files.
std::map<int, std::string> ImageDescriptorsAfterFirstCall(
    pid_t run, const std::string& image_path) {
  auto until = std::chrono::steady_clock::now() + kFirstCallWait;
  while (std::chrono::steady_clock::now() < until) {
    pid_t image = FirstChild(run);
    std::error_code error;
    fs::path exe =
        fs::read_symlink("/proc/" + std::to_string(image) + "/exe", error);
    if (image > 0 && !error && exe == fs::canonical(image_path) &&
        HasStackWindow(image)) {
      std::map<int, std::string> fds = Descriptors(image);
      if (!NamesWindow(fds) && AllNamed(fds)) return fds;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

// yennor-run on announce_then_spin with the given descriptors; -1 when it
// could not be started.
pid_t SpawnAnnouncer(const posix_spawn_file_actions_t& actions) {
  std::string program = YENNOR_RUN;
  std::vector<std::string> args = WithTestBackend(
      {"--timeout", kSpinLimit, IMAGE_PROBE_ANNOUNCE_THEN_SPIN});
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t run = -1;
  if (posix_spawn(&run, program.c_str(), &actions, nullptr, argv.data(),
                  environ))
    return -1;
  return run;
}

TEST(Descriptors, ClosedStandardDescriptorsAreNeverTheStandInsFiles) {
  const std::set<int> cases[] = {{0}, {1}, {2}, {0, 1, 2}};
  for (const std::set<int>& closed : cases) {
    std::string shown = ::testing::PrintToString(closed);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) {
      if (closed.count(fd))
        posix_spawn_file_actions_addclose(&actions, fd);
      else
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    }
    pid_t run = SpawnAnnouncer(actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(run, 0);

    std::map<int, std::string> image_fds =
        ImageDescriptorsAfterFirstCall(run, IMAGE_PROBE_ANNOUNCE_THEN_SPIN);
    std::map<int, std::string> run_fds = Descriptors(run);
    kill(run, SIGTERM);
    int status = 0;
    waitpid(run, &status, 0);

    // The image has the stand-in's standard descriptors and nothing else.
    const std::map<int, std::string> standard = {
        {0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
    EXPECT_EQ(image_fds, standard) << "closed " << shown;
    for (int fd = 0; fd <= 2; ++fd)
      EXPECT_EQ(run_fds[fd], "/dev/null") << "closed " << shown << ": " << fd;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM)
        << "closed " << shown << ": status " << status;
  }
}

std::string ReadProc(pid_t pid, const char* name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// /proc/<image>/NAME once the image's first call has been serviced, its
// stand-in's stdout on /dev/null; empty when that state never came.
std::string ImageProcFileAfterFirstCall(const char* name) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t run = SpawnAnnouncer(actions);
  posix_spawn_file_actions_destroy(&actions);
  if (run <= 0) return "";
  std::string text;
  if (!ImageDescriptorsAfterFirstCall(run, IMAGE_PROBE_ANNOUNCE_THEN_SPIN)
           .empty())
    text = ReadProc(FirstChild(run), name);
  kill(run, SIGTERM);
  waitpid(run, nullptr, 0);
  return text;
}

// The vDSO would give the image the real time without a system call.
TEST(Descriptors, ImageHasNoVdso) {
  std::string text = ImageProcFileAfterFirstCall("maps");
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("yennor-stack"), std::string::npos) << text;
  EXPECT_EQ(text.find("[vdso]"), std::string::npos) << text;
  EXPECT_EQ(text.find("[vvar"), std::string::npos) << text;
}

// yennor-run ignores SIGPIPE and blocks signals while it forks; the image
// gets neither.
TEST(Descriptors, ImageIgnoresAndBlocksNoSignal) {
  std::string status = ImageProcFileAfterFirstCall("status");
  ASSERT_FALSE(status.empty());
  EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos)
      << status;
  EXPECT_NE(status.find("SigIgn:\t0000000000000000\n"), std::string::npos)
      << status;
}

}  // namespace
}  // namespace yhost::testing
