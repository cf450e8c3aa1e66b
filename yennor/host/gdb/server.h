// The stand-in's gdb server: one debugger on a loopback address or gdb's
// pipe, serving the remote serial protocol over the image the tracer runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "gdb/command.h"
#include "gdb/connection.h"
#include "gdb/refusal.h"
#include "gdb/registers.h"
#include "gdb/watchpoints.h"
#include "tracer/debugger.h"

namespace yhost::gdb {

class Server : public Debugger {
 public:
  // Listens on `host`:`port` (IPv4, host order), port 0 for a free one.
  static Result<std::unique_ptr<Server>> Listen(uint32_t host, uint16_t port);
  // Serves the gdb already there on `in_fd` and `out_fd`, which it takes:
  // gdb's pipe.
  static std::unique_ptr<Server> Attach(int in_fd, int out_fd);
  ~Server() override;

  uint16_t port() const { return port_; }

  // Waits for gdb to connect; fails when an interrupt of the stand-in came
  // first.
  Status Accept();

  Decision OnStop(Target& target, int signal) override;
  void EndWaitsAt(Deadline& deadline) override;
  void OnEnd(const RunOutcome& outcome) override;

 private:
  Server(int listen_fd, uint16_t port) : listen_fd_(listen_fd), port_(port) {}

  // Serves packets until gdb resumes the image or goes.
  Decision Serve();
  // The reply to one packet; resuming commands return through `*resume`.
  std::string Handle(const Command& command, std::optional<Decision>* resume);
  std::string StopReply(int signal);
  // Resumes `how` with `signal` as Linux would deliver it; the reply when
  // the image does not run on.
  std::string Deliver(Resume how, int signal, std::optional<Decision>* resume);

  // The image's general and floating-point registers; false when the
  // target refuses.
  bool ReadRegisterSets(RegisterSets* sets);
  std::string ReadRegisters();
  std::string WriteRegisters(const Command& command);
  std::string ReadMemory(uint64_t addr, uint64_t length);
  std::string WriteMemory(uint64_t addr, const std::string& bytes);
  std::string InsertBreakpoint(uint64_t addr);
  std::string RemoveBreakpoint(uint64_t addr);
  std::string Features(const Command& command);
  // The watchpoints too.
  void RemoveAllBreakpoints();
  // gdb is gone or has let go: the image runs on as if never debugged, and
  // later debuggers are refused.
  Decision Release();

  int listen_fd_;
  uint16_t port_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<LateRefuser> refuser_;
  Target* target_ = nullptr;  // the image at its last stop
  Watchpoints watchpoints_;
  std::string stop_reply_;
  bool awaiting_stop_ = false;  // gdb resumed the image and waits for a stop
};

}  // namespace yhost::gdb
