#include "image_runner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string_view>

#include "covered_run.h"
#include "report_check.h"

namespace yhost::testing {
namespace {

// Appends what `fd` has; false at end of file.
bool Drain(int fd, std::string* to) {
  char buffer[4096];
  ssize_t got = read(fd, buffer, sizeof(buffer));
  if (got <= 0) return false;
  to->append(buffer, got);
  return true;
}

}  // namespace

Backend TestBackend() {
  const char* name = std::getenv("YENNOR_TEST_BACKEND");
  return name && std::string_view(name) == "notify" ? Backend::kNotify
                                                    : Backend::kPtrace;
}

std::vector<std::string> WithTestBackend(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--count-instructions" || arg.starts_with("--gdb") ||
        arg.starts_with("--batch") || arg.starts_with("--scenario"))
      return args;
  }
  std::vector<std::string> chosen = {
      "--backend", TestBackend() == Backend::kNotify ? "notify" : "ptrace"};
  chosen.insert(chosen.end(), args.begin(), args.end());
  return chosen;
}

TraceOptions TestOptions() {
  TraceOptions options;
  options.timeout_seconds = 30;
  return options;
}

RunResult RunImageAt(const std::string& image_path, const Scenario& scenario,
                     const TraceOptions& options,
                     std::vector<Injection> injections) {
  Result<Kernel> kernel = Kernel::Create(scenario);
  if (kernel) {
    kernel->InjectFaults(std::move(injections));
    TraceOptions chosen = options;
    if (!options.count_instructions) chosen.backend = TestBackend();
    return RunImageCovered(image_path, std::move(*kernel), chosen);
  }
  RunResult refused;
  refused.outcome.failure = kernel.error();
  return refused;
}

Scenario MessagesOfTypes(const std::vector<uint64_t>& types) {
  Scenario scenario;
  for (uint64_t type : types) {
    InitMessage message;
    message.bytes = InitTypeBytes(type);
    message.caps.push_back({KindForInitType(type), 0});
    scenario.messages.push_back(std::move(message));
  }
  return scenario;
}

Command::Command(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  std::string program = YENNOR_RUN;
  argv.push_back(program.data());
  std::vector<std::string> copies = WithTestBackend(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                           argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (failed != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << program << ": "
                  << std::strerror(failed);
  }
}

Command::~Command() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

std::optional<std::string> Command::ReadOutLine() {
  return ReadLine(out_fd_, &result_.out, &out_consumed_);
}

std::optional<std::string> Command::ReadErrLine() {
  return ReadLine(err_fd_, &result_.err, &err_consumed_);
}

std::optional<std::string> Command::ReadLine(int fd, std::string* text,
                                             size_t* consumed) {
  for (;;) {
    size_t newline = text->find('\n', *consumed);
    if (newline != std::string::npos) {
      std::string line = text->substr(*consumed, newline - *consumed);
      *consumed = newline + 1;
      return line;
    }
    if (!Drain(fd, text)) return std::nullopt;
  }
}

void Command::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

CommandResult Command::Finish() {
  // Both pipes at once, so neither can fill up and stall the command.
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string* sinks[2] = {&result_.out, &result_.err};
  int open_fds = 2;
  while (open_fds > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (!Drain(fds[i].fd, sinks[i])) {
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
    result_.exit_code =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_ = -1;
  return result_;
}

CommandResult RunCommand(const std::vector<std::string>& args) {
  return Command(args).Finish();
}

pid_t SpawnYennorRun(const std::vector<std::string>& args, int err_fd,
                     const std::function<bool()>& prepare) {
  std::vector<std::string> copies = WithTestBackend(args);
  std::string program = YENNOR_RUN;
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(err_fd, 2);
    if (!prepare()) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

TakenPort::TakenPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(addr);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(fd_, 1) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    ADD_FAILURE() << "cannot take a loopback port: " << std::strerror(errno);
    return;
  }
  port_ = ntohs(addr.sin_port);
}

TakenPort::~TakenPort() { close(fd_); }

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

nlohmann::json ReadReport(const std::string& path) {
  std::string problem;
  std::optional<nlohmann::json> report = ParseReport(path, &problem);
  if (!report) {
    ADD_FAILURE() << problem;
    return nullptr;
  }
  return *report;
}

std::string OneLineReport(std::string report) {
  if (report.ends_with('\n')) report.pop_back();
  return std::regex_replace(report, std::regex("\n +"), " ");
}

std::string BatchForm(const std::string& report) {
  return std::regex_replace(OneLineReport(report),
                            std::regex("\"wall_seconds\": [^,]*"),
                            "\"wall_seconds\": W");
}

std::string BatchFormWithoutLine(const std::string& line, uint64_t number) {
  const std::string field = "\"line\": " + std::to_string(number) + ", ";
  const size_t at = line.find(field);
  if (at == std::string::npos) return "no " + field + "in " + line;
  return BatchForm(std::string(line).erase(at, field.size()));
}

}  // namespace yhost::testing
