// The packets the stand-in's debugger serves, parsed from their payloads.
// Pure: a payload in, a command out, every field checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace yhost::gdb {

// Largest memory transfer in one packet: its hex fills kMaxPayload.
constexpr uint64_t kMaxTransfer = 8192;

// What a data watchpoint stops at, numbered as its Z packet.
enum class WatchKind { kWrite = 2, kAccess = 4 };

struct Command {
  enum class Kind {
    kUnsupported,       // a packet we do not serve: the empty reply
    kMalformed,         // a packet we serve, with arguments that do not parse
    kHaltReason,        // ?
    kReadRegisters,     // g
    kWriteRegisters,    // G data
    kReadRegister,      // p reg
    kWriteRegister,     // P reg=data
    kReadMemory,        // m addr,length
    kWriteMemory,       // M addr,length:data
    kInsertBreakpoint,  // Z0,addr,kind
    kRemoveBreakpoint,  // z0,addr,kind
    kInsertWatchpoint,  // Z2,addr,length (write), Z4 (access)
    kRemoveWatchpoint,  // z2, z4
    kStep,              // s [addr]
    kContinue,          // c [addr], C sig[;addr]
    kKill,              // k
    kDetach,            // D
    kSupported,         // qSupported[:features]
    kReadFeatures,      // qXfer:features:read:ANNEX:offset,length
    kFixed,             // a query with a fixed answer: `reply`
  };
  Kind kind = Kind::kUnsupported;
  uint64_t addr = 0;    // memory, break- and watchpoint; resume if has_addr
  uint64_t length = 0;  // memory, features, watchpoint
  WatchKind watch = WatchKind::kWrite;
  uint64_t reg = 0;
  int signal = 0;  // C: the signal to resume with
  bool has_addr = false;
  std::string data;   // G, P, M: decoded bytes; qXfer: the annex
  std::string reply;  // kFixed
};

Command ParseCommand(std::string_view payload);

}  // namespace yhost::gdb
