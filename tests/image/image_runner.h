// Helpers for image tests: run an image on the tracer in-process, or run
// the yennor-run command as a subprocess and capture what it prints.
#pragma once

#include <sys/types.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kernel/scenario.h"
#include "tracer/tracer.h"

namespace yhost::testing {

// The backend the image tests run on: notify when the environment's
// YENNOR_TEST_BACKEND says so (CTest runs the image tests once that way
// too), ptrace otherwise.
Backend TestBackend();

// yennor-run's `args` with --backend for TestBackend() in front, unless
// they ask for what only ptrace does (single steps, a batch) or may (a
// scenario file, which may count instructions).
std::vector<std::string> WithTestBackend(const std::vector<std::string>& args);

// Options with a time limit short enough for a hung image not to stall the
// test run.
TraceOptions TestOptions();

// RunImage on `image_path` (an IMAGE_<TARGET> macro), with the calls
// `injections` name failing, on TestBackend() unless `options` count
// instructions.
RunResult RunImageAt(const std::string& image_path,
                     const Scenario& scenario = DefaultScenario(),
                     const TraceOptions& options = TestOptions(),
                     std::vector<Injection> injections = {});

// A scenario of init messages of the given types, each with the capability
// of its type's kind.
Scenario MessagesOfTypes(const std::vector<uint64_t>& types);

struct CommandResult {
  int exit_code = -1;  // 128 + signal when killed by one
  std::string out;
  std::string err;
};

// yennor-run started with `args`, stdout and stderr captured.
class Command {
 public:
  explicit Command(const std::vector<std::string>& args);
  ~Command();

  // Blocks until a whole stdout line has arrived; returns it without its
  // newline, or nullopt once stdout has closed.
  std::optional<std::string> ReadOutLine();
  // The same for stderr; the lines stay in Finish()'s `err`.
  std::optional<std::string> ReadErrLine();

  void Signal(int signal);
  pid_t pid() const { return pid_; }

  // Reads everything left and waits for the command to end.
  CommandResult Finish();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::optional<std::string> ReadLine(int fd, std::string* text,
                                      size_t* consumed);

  CommandResult result_;
  size_t out_consumed_ = 0;
  size_t err_consumed_ = 0;
};

// Runs yennor-run with `args` to its end.
CommandResult RunCommand(const std::vector<std::string>& args);

std::string ReadFile(const std::string& path);

// The report yennor-run wrote to `path`, parsed and checked against its
// schema; a test failure, and null, when it is no JSON or breaks the schema.
nlohmann::json ReadReport(const std::string& path);

// A --scenario report on one line, without the newline that ends it: a
// scenario document for a --batch line.
std::string OneLineReport(std::string report);
// A report as a --batch line of the same run holds it: on one line, with
// its wall time as "W".
std::string BatchForm(const std::string& report);
// A --batch report line in that form, its "line" member `number` taken
// out; a text saying so when the line has no such member.
std::string BatchFormWithoutLine(const std::string& line, uint64_t number);

// Starts yennor-run with `args`, its standard output thrown away and its
// standard error on `err_fd`, after `prepare` has run in the child (a
// limit, another user); the child exits 126 when `prepare` fails. Its pid,
// for the caller to wait for; -1 when it could not start.
pid_t SpawnYennorRun(const std::vector<std::string>& args, int err_fd,
                     const std::function<bool()>& prepare);

// A loopback port held bound and listening while the object lives, so that
// nothing else can have it.
class TakenPort {
 public:
  TakenPort();
  ~TakenPort();
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;

  std::string port() const { return std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// A path for a file in the test's own temporary directory, which is made
// at the test's first call and removed, with all in it, when it ends.
std::string TempPath(const std::string& name);

}  // namespace yhost::testing
