// The long run of the gdb server with the image running: random sessions
// against yennor-run --gdb 0 --timeout 1, where packets, acks, Ctrl-Cs,
// stray bytes and hang-ups arrive between stops and while the image runs,
// read or left unread. Each session must end by itself within its time
// limit and a margin, as an exit, a signal or a time-out, never as a
// failure of the stand-in or a crash, and without the stand-in growing.
//
//   gdb_running_fuzz [--seconds N | --sessions N] [--seed S]
//                    [--yennor-run PATH]
//
// Prints each finding with its seed and a closing summary; exits 1 when
// anything was found, 2 for a usage error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxFindings = 10;
// A session's time limit is 1 s; the last reply may wait 2 s for its ack.
constexpr auto kSessionBound = std::chrono::seconds(15);
constexpr long kMaxResidentKib = 256 * 1024;

struct Image {
  const char* path;
  std::vector<std::string> args;
};

const Image kImages[] = {
    {IMAGE_PROBE_MAP_FOREVER, {"--msg", "0x40000001:vmas"}},
    {IMAGE_PROBE_SPIN, {"--empty"}},
    {IMAGE_CORVANE, {}},
};

std::string Framed(const std::string& payload, bool bad_checksum) {
  unsigned sum = bad_checksum ? 1 : 0;
  for (unsigned char c : payload) sum += c;
  char tail[4];
  std::snprintf(tail, sizeof(tail), "#%02x", sum & 0xff);
  return "$" + payload + tail;
}

// One thing a debugger might send: mostly packets the server serves, also
// the bytes around them and garbage.
std::string RandomBytes(std::mt19937_64& random) {
  static const char* const kPackets[] = {
      "?", "g", "m201000,40",   "m0,8",        "Z0,201010,1", "z0,201010,1",
      "c", "s", "qC",           "p10",         "qSupported",  "vCont?",
      "k", "D", "qfThreadInfo", "m201000,2000"};
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  switch (pick(8)) {
    case 0:
      return "\x03";
    case 1:
      return std::string(1 + pick(4096), "+-"[pick(2)]);
    case 2: {
      std::string bytes(1 + pick(64), '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      return bytes;
    }
    case 3: {
      char signal[8];
      std::snprintf(signal, sizeof(signal), "C%02x", unsigned(pick(33)));
      return Framed(signal, false);
    }
    default:
      return Framed(kPackets[pick(std::size(kPackets))], pick(10) == 0);
  }
}

struct Run {
  pid_t pid = -1;
  int err_fd = -1;
  std::string err;
};

std::string gYennorRun = YENNOR_RUN;

std::optional<Run> Start(const Image& image) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args = {gYennorRun, "--gdb", "0", "--timeout", "1"};
  args.insert(args.end(), image.args.begin(), image.args.end());
  args.push_back(image.path);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Run run;
  int failed = posix_spawn(&run.pid, gYennorRun.c_str(), &actions, nullptr,
                           argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  run.err_fd = err[0];
  if (failed != 0) return std::nullopt;
  return run;
}

// Reads the stand-in's standard error for up to `ms`.
void ReadErr(Run& run, int ms) {
  pollfd fds = {run.err_fd, POLLIN, 0};
  char buffer[4096];
  while (poll(&fds, 1, ms) > 0) {
    ssize_t got = read(run.err_fd, buffer, sizeof(buffer));
    if (got <= 0) return;
    run.err.append(buffer, got);
    ms = 0;
  }
}

int Connect(Run& run) {
  std::smatch port;
  const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)\n");
  for (int i = 0; i < 100 && !std::regex_search(run.err, port, listening); ++i)
    ReadErr(run, 100);
  if (port.empty()) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(std::stoi(port[1]));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// Sends the session's bytes, reading the replies or leaving them unread,
// pausing now and then; false once the stand-in has hung up.
bool Drive(int fd, Run& run, std::mt19937_64& random, long* peak_kib) {
  const int actions = 1 + static_cast<int>(random() % 40);
  for (int i = 0; i < actions; ++i) {
    const std::string bytes = RandomBytes(random);
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
        errno != EAGAIN)
      return false;
    if (random() % 2) {
      char buffer[65536];
      while (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
      }
    }
    if (random() % 4 == 0) usleep(random() % 20000);
    *peak_kib = std::max(*peak_kib, ResidentKib(run.pid));
    ReadErr(run, 0);
  }
  return true;
}

// Waits for the stand-in's end; its exit code, or nullopt when it had to
// be killed.
std::optional<int> Finish(Run& run) {
  const auto until = Clock::now() + kSessionBound;
  int status = 0;
  while (waitpid(run.pid, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      kill(run.pid, SIGKILL);
      waitpid(run.pid, &status, 0);
      ReadErr(run, 0);
      close(run.err_fd);
      return std::nullopt;
    }
    ReadErr(run, 10);
  }
  ReadErr(run, 100);
  close(run.err_fd);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One session; what went wrong, or nullopt.
std::optional<std::string> Session(uint64_t seed) {
  std::mt19937_64 random(seed);
  const Image& image = kImages[random() % std::size(kImages)];
  std::optional<Run> run = Start(image);
  if (!run) return "cannot start " + gYennorRun;
  int fd = Connect(*run);
  long peak_kib = 0;
  // Hanging up, at once or after a moment, or holding on without a word
  // until the stand-in ends.
  const int ending = static_cast<int>(random() % 4);
  if (fd >= 0) {
    Drive(fd, *run, random, &peak_kib);
    if (ending == 1) usleep(random() % 200000);
    if (ending != 3) close(fd);
  }
  std::optional<int> exit_code = Finish(*run);
  if (fd >= 0 && ending == 3) close(fd);
  std::string what;
  if (fd < 0)
    what = "no connection";
  else if (!exit_code)
    what = "the stand-in did not end by itself";
  else if (*exit_code != 0 && *exit_code != 1 && *exit_code != 3)
    what = "exit code " + std::to_string(*exit_code);
  else if (peak_kib > kMaxResidentKib)
    what = "the stand-in grew to " + std::to_string(peak_kib) + " KiB";
  if (what.empty()) return std::nullopt;
  return what + " on " + image.path + "\n" + run->err;
}

int Usage(const char* why) {
  std::fprintf(stderr,
               "gdb_running_fuzz: %s\nusage: gdb_running_fuzz [--seconds N "
               "| --sessions N] [--seed S] [--yennor-run PATH]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  std::optional<uint64_t> sessions;
  uint64_t seed = std::random_device{}();
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 == argc) return Usage("an option without its value");
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--yennor-run") {
      gYennorRun = value;
      continue;
    }
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !(number >= 0))
      return Usage(("bad value for " + arg).c_str());
    if (arg == "--seconds")
      seconds = number;
    else if (arg == "--sessions")
      sessions = static_cast<uint64_t>(number);
    else if (arg == "--seed")
      seed = std::strtoull(value.c_str(), nullptr, 10);
    else
      return Usage(("unknown option " + arg).c_str());
  }
  signal(SIGPIPE, SIG_IGN);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(seconds));
  uint64_t runs = 0, findings = 0;
  for (; sessions ? runs < *sessions : Clock::now() < deadline; ++runs) {
    std::optional<std::string> finding = Session(seed + runs);
    if (!finding) continue;
    std::printf("FINDING %llu, seed %llu: %s\n",
                static_cast<unsigned long long>(findings + 1),
                static_cast<unsigned long long>(seed + runs), finding->c_str());
    std::fflush(stdout);
    if (++findings == kMaxFindings) break;
  }
  const double elapsed =
      std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "gdb_running_fuzz: %llu sessions in %.1f s, seeds from %llu, "
      "%llu findings\n",
      static_cast<unsigned long long>(runs), elapsed,
      static_cast<unsigned long long>(seed),
      static_cast<unsigned long long>(findings));
  return findings == 0 ? 0 : 1;
}
