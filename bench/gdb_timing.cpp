#include "gdb_timing.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <vector>

#include "timed_run.h"

namespace ybench {
namespace {

constexpr int kWarmUp = 100;
constexpr int kPackets = 2000;
constexpr int kWaitMs = 10000;  // for anything from the server: a hang

using Clock = std::chrono::steady_clock;

// yennor-run --gdb 0 on `image`, and the port it announced; port 0 when it
// announced none.
struct Server {
  pid_t pid = -1;
  int port = 0;
};

Server StartServer(const std::string& run, const std::string& image) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return {};
  Server server;
  server.pid = fork();
  if (server.pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(err[1], 2);
    execl(run.c_str(), run.c_str(), "--gdb", "0", image.c_str(), nullptr);
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char c;
  pollfd fds = {err[0], POLLIN, 0};
  while (text.find('\n') == std::string::npos && poll(&fds, 1, kWaitMs) > 0 &&
         read(err[0], &c, 1) == 1)
    text += c;
  close(err[0]);
  std::smatch port;
  if (std::regex_search(text, port, std::regex("127\\.0\\.0\\.1:([0-9]+)")))
    server.port = std::stoi(port[1]);
  return server;
}

void StopServer(const Server& server) {
  if (server.pid <= 0) return;
  kill(server.pid, SIGKILL);
  waitpid(server.pid, nullptr, 0);
}

std::string Framed(const std::string& payload) {
  unsigned sum = 0;
  for (unsigned char c : payload) sum += c;
  char tail[4];
  std::snprintf(tail, sizeof(tail), "#%02x", sum & 0xff);
  return "$" + payload + tail;
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  // As gdb does: its own writes go out at once.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

// Sends `request` and reads up to the reply's checksum; false on a hang
// or a closed socket.
bool RoundTrip(int fd, const std::string& request) {
  if (send(fd, request.data(), request.size(), 0) !=
      static_cast<ssize_t>(request.size()))
    return false;
  std::string got;
  for (;;) {
    size_t hash = got.find('#');
    if (hash != std::string::npos && got.size() >= hash + 3) break;
    pollfd fds = {fd, POLLIN, 0};
    char buffer[4096];
    if (poll(&fds, 1, kWaitMs) <= 0) return false;
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    got.append(buffer, n);
  }
  return send(fd, "+", 1, 0) == 1;
}

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(share * (values.size() - 1))];
}

}  // namespace

// A register read (rip: one ptrace call's worth of work behind it), with
// its acknowledgement as gdb sends it.
GdbRoundTrip MeasureGdbRoundTrip(const std::string& run,
                                 const std::string& image) {
  GdbRoundTrip result;
  Server server = StartServer(run, image);
  int fd = server.port ? Connect(server.port) : -1;
  if (fd < 0) {
    StopServer(server);
    result.error = "not measured: yennor-run --gdb 0 did not listen";
    return result;
  }
  const std::string request = Framed("p10");
  std::vector<double> ms;
  bool ok = true;
  for (int i = 0; ok && i < kWarmUp + kPackets; ++i) {
    const Clock::time_point start = Clock::now();
    ok = RoundTrip(fd, request);
    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
    if (i >= kWarmUp) ms.push_back(took.count());
  }
  close(fd);
  StopServer(server);
  if (!ok) {
    result.error = "not measured: the server stopped answering";
    return result;
  }
  result.packets = kPackets;
  result.median_ms = Percentile(ms, 0.5);
  result.p99_ms = Percentile(ms, 0.99);
  return result;
}

GdbSession MeasureGdbSession(const std::string& run, const std::string& image) {
  GdbSession result;
  if (!OnPath("gdb")) {
    result.error = "not measured: gdb is not on PATH";
    return result;
  }
  Server server = StartServer(run, image);
  if (!server.port) {
    StopServer(server);
    result.error = "not measured: yennor-run --gdb 0 did not listen";
    return result;
  }
  std::vector<std::string> argv = {
      "gdb", "-batch", "-nx", "-ex",
      "target remote 127.0.0.1:" + std::to_string(server.port)};
  for (const char* command : {"break ParseInitPort", "continue", "next", "next",
                              "next", "continue"}) {
    argv.push_back("-ex");
    argv.push_back(command);
  }
  argv.push_back(image);
  TimedRun gdb = RunTimed(argv);
  // A gdb that failed may never have connected: the server would wait.
  if (!gdb.started || gdb.exit_code != 0) {
    StopServer(server);
    result.error = "not measured: gdb failed";
    return result;
  }
  int status = 0;
  const bool ended = waitpid(server.pid, &status, 0) == server.pid;
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.error = "not measured: the session did not run the image to its end";
    return result;
  }
  result.seconds = gdb.seconds;
  return result;
}

}  // namespace ybench
