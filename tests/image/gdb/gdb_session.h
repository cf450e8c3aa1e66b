// A run of yennor-run --gdb 0 and the port it prints, and gdb in batch
// mode against it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image_runner.h"

namespace yhost::testing {

class DebugRun {
 public:
  // Starts yennor-run --gdb 0 with `args` and reads the port it listens on.
  explicit DebugRun(const std::vector<std::string>& args);

  int port() const { return port_; }
  void Signal(int signal) { command_.Signal(signal); }
  pid_t pid() const { return command_.pid(); }
  CommandResult Finish() { return command_.Finish(); }
  // Finish, with the stand-in killed should it not have ended `seconds`
  // from now: a hung stand-in fails the test instead of hanging it.
  CommandResult FinishWithin(int seconds);

 private:
  Command command_;
  int port_ = 0;
};

// gdb -batch on `image`, connected to `port`, running `commands` in order;
// what it printed, standard error included.
std::string RunGdb(int port, const std::string& image,
                   const std::vector<std::string>& commands);

// gdb -batch on `image`, with `target remote | yennor-run ARGS` (standard
// error to the file `err`) then `commands`.
std::string RunGdbOverPipe(const std::vector<std::string>& args,
                           const std::string& err, const std::string& image,
                           const std::vector<std::string>& commands);

// gdb -batch on `image` and its core file `core`.
std::string RunGdbOnCore(const std::string& image, const std::string& core,
                         const std::vector<std::string>& commands);

}  // namespace yhost::testing
