#include "gdb_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <regex>
#include <thread>

namespace yhost::testing {
namespace {

std::vector<std::string> WithGdb(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--gdb", "0"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Single quotes for the shell.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

DebugRun::DebugRun(const std::vector<std::string>& args)
    : command_(WithGdb(args)) {
  std::optional<std::string> line = command_.ReadErrLine();
  std::smatch match;
  const std::regex listening(
      "yennor-run: gdb: listening on 127\\.0\\.0\\.1:([0-9]+)");
  if (line && std::regex_match(*line, match, listening))
    port_ = std::stoi(match[1]);
  else
    ADD_FAILURE() << "no port announced: " << line.value_or("(end of output)");
}

CommandResult DebugRun::FinishWithin(int seconds) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(seconds),
                        [&] { return done; })) {
      ADD_FAILURE() << "yennor-run still ran after " << seconds << " s";
      Signal(SIGKILL);
    }
  });
  CommandResult result = Finish();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_one();
  watchdog.join();
  return result;
}

namespace {

// gdb -batch with `files` (quoted) and `commands`, standard error
// included in what it printed.
std::string GdbBatch(const std::vector<std::string>& files,
                     const std::vector<std::string>& commands) {
  // The time limit only guards the test run against a hung session.
  std::string command = "timeout 60 gdb -batch -nx";
  for (const std::string& c : commands) command += " -ex " + Quoted(c);
  for (const std::string& file : files) command += " " + Quoted(file);
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
    out.append(buffer, got);
  pclose(pipe);
  return out;
}

}  // namespace

std::string RunGdb(int port, const std::string& image,
                   const std::vector<std::string>& commands) {
  std::vector<std::string> all = {"target remote 127.0.0.1:" +
                                  std::to_string(port)};
  all.insert(all.end(), commands.begin(), commands.end());
  return GdbBatch({image}, all);
}

std::string RunGdbOverPipe(const std::vector<std::string>& args,
                           const std::string& err, const std::string& image,
                           const std::vector<std::string>& commands) {
  std::string pipe = "target remote | " + Quoted(YENNOR_RUN);
  for (const std::string& arg : args) pipe += " " + Quoted(arg);
  std::vector<std::string> all = {pipe + " 2>" + Quoted(err)};
  all.insert(all.end(), commands.begin(), commands.end());
  return GdbBatch({image}, all);
}

std::string RunGdbOnCore(const std::string& image, const std::string& core,
                         const std::vector<std::string>& commands) {
  return GdbBatch({image, core}, commands);
}

}  // namespace yhost::testing
