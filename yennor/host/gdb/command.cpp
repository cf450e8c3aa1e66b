#include "gdb/command.h"

#include <optional>
#include <utility>

#include "gdb/packet.h"

namespace yhost::gdb {
namespace {

using Kind = Command::Kind;

// A hex number of 1 to 16 digits, all of `text`.
std::optional<uint64_t> Hex(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return value;
}

// Splits at the first `sep`; nullopt when there is none.
std::optional<std::pair<std::string_view, std::string_view>> Split(
    std::string_view text, char sep) {
  size_t at = text.find(sep);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + 1)};
}

Command Malformed() { return {.kind = Kind::kMalformed}; }

Command Fixed(std::string reply) {
  return {.kind = Kind::kFixed, .reply = std::move(reply)};
}

// "addr,length" with both in hex.
bool AddrLength(std::string_view text, Command* c) {
  auto parts = Split(text, ',');
  if (!parts) return false;
  auto addr = Hex(parts->first), length = Hex(parts->second);
  if (!addr || !length) return false;
  c->addr = *addr;
  c->length = *length;
  return true;
}

Command Memory(std::string_view args, bool write) {
  Command c{.kind = write ? Kind::kWriteMemory : Kind::kReadMemory};
  std::string_view range = args, data;
  if (write) {
    auto parts = Split(args, ':');
    if (!parts) return Malformed();
    range = parts->first;
    data = parts->second;
  }
  if (!AddrLength(range, &c) || c.length > kMaxTransfer) return Malformed();
  if (write && (data.size() != 2 * c.length || !FromHex(data, &c.data)))
    return Malformed();
  return c;
}

// Z0 software breakpoints, Z2 write and Z4 access watchpoints. Z1 and Z3
// get the empty reply: x86 cannot watch reads alone, and told so gdb
// watches a read on an access watchpoint, leaving out the writes that
// changed the value, where a Z3 served as access would show writes as
// reads.
Command Breakpoint(std::string_view args, bool insert) {
  if (args.size() < 2 || args[1] != ',') return {};
  Command c;
  switch (args[0]) {
    case '0':
      c.kind = insert ? Kind::kInsertBreakpoint : Kind::kRemoveBreakpoint;
      break;
    case '2':
    case '4':
      c.kind = insert ? Kind::kInsertWatchpoint : Kind::kRemoveWatchpoint;
      c.watch = static_cast<WatchKind>(args[0] - '0');
      break;
    default:
      return {};
  }
  auto parts = Split(args.substr(2), ',');
  if (!parts) return Malformed();
  auto addr = Hex(parts->first), kind = Hex(parts->second);
  if (!addr || !kind) return Malformed();
  c.addr = *addr;
  if (c.kind == Kind::kInsertWatchpoint || c.kind == Kind::kRemoveWatchpoint)
    c.length = *kind;
  return c;
}

Command Resume(Kind kind, std::string_view addr) {
  Command c{.kind = kind};
  if (addr.empty()) return c;
  auto value = Hex(addr);
  if (!value) return Malformed();
  c.addr = *value;
  c.has_addr = true;
  return c;
}

// C sig[;addr]
Command ContinueWithSignal(std::string_view args) {
  auto parts = Split(args, ';');
  std::string_view sig = parts ? parts->first : args;
  auto signal = Hex(sig);
  if (!signal || *signal > 0xff) return Malformed();
  Command c = Resume(Kind::kContinue, parts ? parts->second : "");
  if (c.kind == Kind::kMalformed || (parts && !c.has_addr)) return Malformed();
  c.signal = static_cast<int>(*signal);
  return c;
}

Command Register(std::string_view args, bool write) {
  if (!write) {
    auto reg = Hex(args);
    if (!reg) return Malformed();
    return {.kind = Kind::kReadRegister, .reg = *reg};
  }
  auto parts = Split(args, '=');
  if (!parts) return Malformed();
  Command c{.kind = Kind::kWriteRegister};
  auto reg = Hex(parts->first);
  if (!reg || !FromHex(parts->second, &c.data) || c.data.empty())
    return Malformed();
  c.reg = *reg;
  return c;
}

// qXfer:features:read:ANNEX:offset,length
Command ReadFeatures(std::string_view args) {
  auto parts = Split(args, ':');
  if (!parts) return Malformed();
  Command c{.kind = Kind::kReadFeatures, .data = std::string(parts->first)};
  if (!AddrLength(parts->second, &c)) return Malformed();
  return c;
}

Command Query(std::string_view payload) {
  constexpr std::string_view kFeatures = "qXfer:features:read:";
  if (payload == "qSupported" || payload.starts_with("qSupported:"))
    return {.kind = Kind::kSupported};
  if (payload.starts_with(kFeatures))
    return ReadFeatures(payload.substr(kFeatures.size()));
  // One process with one thread, started by us.
  if (payload == "qAttached" || payload.starts_with("qAttached:"))
    return Fixed("0");
  if (payload == "qC") return Fixed("QC1");
  if (payload == "qfThreadInfo") return Fixed("m1");
  if (payload == "qsThreadInfo") return Fixed("l");
  if (payload.starts_with("qSymbol:")) return Fixed("OK");
  return {};
}

}  // namespace

Command ParseCommand(std::string_view payload) {
  if (payload.empty()) return {};
  const std::string_view args = payload.substr(1);
  switch (payload[0]) {
    case '?':
      return args.empty() ? Command{.kind = Kind::kHaltReason} : Command{};
    case 'g':
      return args.empty() ? Command{.kind = Kind::kReadRegisters} : Malformed();
    case 'G': {
      Command c{.kind = Kind::kWriteRegisters};
      return FromHex(args, &c.data) ? c : Malformed();
    }
    case 'p':
      return Register(args, false);
    case 'P':
      return Register(args, true);
    case 'm':
      return Memory(args, false);
    case 'M':
      return Memory(args, true);
    case 'Z':
      return Breakpoint(args, true);
    case 'z':
      return Breakpoint(args, false);
    case 's':
      return Resume(Kind::kStep, args);
    case 'c':
      return Resume(Kind::kContinue, args);
    case 'C':
      return ContinueWithSignal(args);
    case 'k':
      return {.kind = Kind::kKill};
    case 'D':
      return {.kind = Kind::kDetach};
    case 'H':
      // The one thread is every thread.
      return Fixed("OK");
    case 'T':
      return Fixed("OK");
    case 'q':
      return Query(payload);
  }
  return {};
}

}  // namespace yhost::gdb
