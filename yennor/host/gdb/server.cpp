#include "gdb/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/errno_text.h"
#include "gdb/address.h"
#include "gdb/packet.h"
#include "gdb/registers.h"
#include "gdb/signals.h"
#include "text/hex.h"
#include "tracer/interrupt.h"

namespace yhost::gdb {
namespace {

// gdb acknowledges at once; this only bounds a debugger that never does.
constexpr int kFinalAckMs = 2000;
constexpr char kError[] = "E01";
constexpr char kFault[] = "E0e";  // EFAULT: memory that cannot be reached

}  // namespace

Result<std::unique_ptr<Server>> Server::Listen(uint32_t host, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(ErrnoText("socket"));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(host);
  socklen_t size = sizeof(addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    Failure failure = Fail(ErrnoText(
        ("cannot listen on " + HostText(host) + ":" + std::to_string(port))
            .c_str()));
    close(fd);
    return failure;
  }
  return std::unique_ptr<Server>(new Server(fd, ntohs(addr.sin_port)));
}

std::unique_ptr<Server> Server::Attach(int in_fd, int out_fd) {
  std::unique_ptr<Server> server(new Server(-1, 0));
  server->connection_ = std::make_unique<Connection>(in_fd, out_fd, -1);
  return server;
}

Server::~Server() {
  refuser_.reset();
  connection_.reset();
  if (listen_fd_ >= 0) close(listen_fd_);
}

Status Server::Accept() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {InterruptFd(), POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Fail(ErrnoText("poll"));
    if (fds[1].revents & POLLIN) {
      return Fail("interrupted while waiting for gdb");
    }
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
    if (fd < 0) return Fail(ErrnoText("accept"));
    connection_ = std::make_unique<Connection>(fd, fd, listen_fd_);
    return {};
  }
}

// Once gdb is gone the image runs as if never debugged: a signal ends the
// run as it would without gdb. SIGSTOP is the exception: the only one that
// reaches a debugger is its own (the time limit's and an interrupt's end
// the run before), sent to get the image back from a gdb that went away.
Debugger::Decision Server::OnStop(Target& target, int signal) {
  if (!connection_ || !connection_->open())
    return {Resume::kContinue, signal == SIGSTOP ? 0 : signal};
  target_ = &target;
  connection_->EndWatch();
  if (!connection_->open()) return Release();
  stop_reply_ = StopReply(signal);
  if (awaiting_stop_) connection_->Reply(stop_reply_);
  awaiting_stop_ = false;
  return Serve();
}

void Server::EndWaitsAt(Deadline& deadline) {
  if (connection_) connection_->EndWaitsAt(deadline);
}

std::string Server::StopReply(int signal) {
  if (signal == 0) return "S05";
  // gdb's Ctrl-C, which it shows as SIGINT.
  if (signal == SIGSTOP) return "S02";
  if (signal != SIGTRAP) return "S" + ByteHex(GdbSignal(signal));
  std::string watch = watchpoints_.TakeHit(*target_);
  if (!watch.empty()) return "T05" + watch;
  return target_->at_breakpoint() ? "T05swbreak:;" : "S05";
}

Debugger::Decision Server::Serve() {
  std::string payload;
  while (connection_->NextPacket(&payload)) {
    std::optional<Decision> resume;
    std::string reply = Handle(ParseCommand(payload), &resume);
    if (!resume) {
      connection_->Reply(reply);
      continue;
    }
    // After a kill or a detach there is no one to tell of the next stop.
    if (resume->resume == Resume::kKill || !connection_->open()) {
      connection_->Close();
      return *resume;
    }
    awaiting_stop_ = true;
    connection_->WatchWhileRunning(target_->pidfd());
    return *resume;
  }
  return Release();
}

Debugger::Decision Server::Release() {
  RemoveAllBreakpoints();
  connection_->Close();
  awaiting_stop_ = false;
  // Over a pipe there is no one else to refuse.
  if (!refuser_ && listen_fd_ >= 0)
    refuser_ = std::make_unique<LateRefuser>(listen_fd_);
  return {};
}

std::string Server::Handle(const Command& c, std::optional<Decision>* resume) {
  using Kind = Command::Kind;
  switch (c.kind) {
    case Kind::kUnsupported:
      return "";
    case Kind::kMalformed:
      return kError;
    case Kind::kHaltReason:
      return stop_reply_;
    case Kind::kReadRegisters:
      return ReadRegisters();
    case Kind::kWriteRegisters:
    case Kind::kWriteRegister:
      return WriteRegisters(c);
    case Kind::kReadRegister: {
      RegisterSets sets{};
      if (c.reg >= RegisterCount() || !ReadRegisterSets(&sets)) return kError;
      return BytesHex(ReadRegister(sets, c.reg));
    }
    case Kind::kReadMemory:
      return ReadMemory(c.addr, c.length);
    case Kind::kWriteMemory:
      return WriteMemory(c.addr, c.data);
    case Kind::kInsertBreakpoint:
      return InsertBreakpoint(c.addr);
    case Kind::kRemoveBreakpoint:
      return RemoveBreakpoint(c.addr);
    case Kind::kInsertWatchpoint:
      return watchpoints_.Insert(*target_, {c.addr, c.length, c.watch});
    case Kind::kRemoveWatchpoint:
      return watchpoints_.Remove(*target_, {c.addr, c.length, c.watch});
    case Kind::kStep:
    case Kind::kContinue: {
      if (c.has_addr) {
        user_regs_struct regs;
        if (!target_->GetRegisters(&regs)) return kError;
        regs.rip = c.addr;
        if (!target_->SetRegisters(regs)) return kError;
      }
      int signal = c.signal == 0 ? 0 : LinuxSignal(c.signal);
      if (c.signal != 0 && signal == 0) return kError;
      return Deliver(c.kind == Kind::kStep ? Resume::kStep : Resume::kContinue,
                     signal, resume);
    }
    case Kind::kKill:
      *resume = Decision{Resume::kKill, 0};
      return "";
    case Kind::kDetach:
      connection_->Reply("OK");
      *resume = Release();
      return "";
    case Kind::kSupported:
      // The protocol's hex has no 0x.
      return "PacketSize=" + Hex(kMaxPayload).substr(2) +
             ";qXfer:features:read+;swbreak+;QStartNoAckMode+";
    case Kind::kReadFeatures:
      return Features(c);
    case Kind::kFixed:
      return c.reply;
  }
  return "";
}

// The image has no handlers: a signal Linux drops by default is dropped, a
// stop signal stops the image where it is, before it runs on, and any other
// goes to it, to end it.
std::string Server::Deliver(Resume how, int signal,
                            std::optional<Decision>* resume) {
  if (signal != 0 && DefaultAction(signal) == SignalDefault::kStop) {
    stop_reply_ = "S" + ByteHex(GdbSignal(signal));
    return stop_reply_;
  }
  if (signal != 0 && DefaultAction(signal) == SignalDefault::kIgnore)
    signal = 0;
  *resume = Decision{how, signal};
  return "";
}

bool Server::ReadRegisterSets(RegisterSets* sets) {
  return target_->GetRegisters(&sets->general) &&
         target_->GetFpRegisters(&sets->fp);
}

std::string Server::ReadRegisters() {
  RegisterSets sets{};
  if (!ReadRegisterSets(&sets)) return kError;
  return BytesHex(ReadAllRegisters(sets));
}

std::string Server::WriteRegisters(const Command& c) {
  RegisterSets sets{};
  if (!ReadRegisterSets(&sets)) return kError;
  bool ok = c.kind == Command::Kind::kWriteRegisters
                ? WriteAllRegisters(&sets, c.data)
                : WriteRegister(&sets, c.reg, c.data);
  if (!ok || !target_->SetRegisters(sets.general) ||
      !target_->SetFpRegisters(sets.fp))
    return kError;
  return "OK";
}

// As much as can be read from `addr` on, as the image had it before any
// breakpoint.
std::string Server::ReadMemory(uint64_t addr, uint64_t length) {
  std::string bytes(length, '\0');
  const size_t done = target_->ReadMemory(addr, bytes.data(), length);
  if (done == 0 && length != 0) return kFault;
  bytes.resize(done);
  return BytesHex(bytes);
}

std::string Server::WriteMemory(uint64_t addr, const std::string& bytes) {
  return target_->WriteMemory(addr, bytes.data(), bytes.size()) == bytes.size()
             ? "OK"
             : kFault;
}

std::string Server::InsertBreakpoint(uint64_t addr) {
  return target_->InsertBreakpoint(addr) ? "OK" : kFault;
}

std::string Server::RemoveBreakpoint(uint64_t addr) {
  return target_->RemoveBreakpoint(addr) ? "OK" : kFault;
}

void Server::RemoveAllBreakpoints() {
  target_->RemoveAllBreakpoints();
  watchpoints_.RemoveAll(*target_);
}

std::string Server::Features(const Command& c) {
  if (c.data != "target.xml") return "E00";
  const std::string& xml = TargetXml();
  if (c.addr >= xml.size()) return "l";
  std::string part = xml.substr(c.addr, c.length);
  return (c.addr + part.size() < xml.size() ? "m" : "l") + part;
}

void Server::OnEnd(const RunOutcome& outcome) {
  refuser_.reset();
  if (!connection_) return;
  connection_->EndWatch();
  if (connection_->open() && awaiting_stop_) {
    const EndingFields ending = FieldsOf(outcome);
    if (ending.status) {
      connection_->Reply("W" + ByteHex(static_cast<unsigned>(*ending.status)));
    } else if (ending.signal) {
      connection_->Reply("X" + ByteHex(GdbSignal(*ending.signal)));
    } else {
      // gdb shows the console text, then the end, as a kill.
      connection_->Reply("O" +
                         BytesHex("yennor-run: " + Describe(outcome) + "\n"));
      connection_->Reply("X09");
    }
    connection_->AwaitAck(kFinalAckMs);
  }
  connection_->Close();
}

}  // namespace yhost::gdb
