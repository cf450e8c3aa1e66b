#include "kernel/scenario.h"

#include <unordered_set>

#include "kernel/init_types.h"

namespace yhost {
namespace {

// The failures name the message as queued, its copies each on its own.
// Spelled out only for a failure: a drain's scenario has a million
// messages to check.
std::string Where(uint64_t number) {
  return "init message " + std::to_string(number) + ": ";
}

Failure TooManyPorts(uint64_t number) {
  return Fail(Where(number) + "more than " + std::to_string(kMaxPorts - 1) +
              " ports granted (" + std::to_string(kMaxPorts) +
              " with the init port)");
}

Failure PinnedTwice(uint64_t number, uint64_t handle) {
  return Fail(Where(number) + "handle " + std::to_string(handle) +
              " is pinned twice");
}

Status CheckSize(const InitMessage& message, uint64_t number) {
  if (message.count == 0) return Fail(Where(number) + "a count of 0");
  if (message.bytes.size() > kMaxMessageBytes) {
    return Fail(Where(number) + "more than " +
                std::to_string(kMaxMessageBytes) + " bytes");
  }
  if (message.caps.size() > kMaxMessageCaps) {
    return Fail(Where(number) + "more than " + std::to_string(kMaxMessageCaps) +
                " capabilities");
  }
  return {};
}

}  // namespace

Status CheckScenario(const Scenario& scenario) {
  std::unordered_set<uint64_t> pinned;
  uint64_t ports = 1;  // the init port
  uint64_t first = 0;  // the number of the entry's first copy
  for (const InitMessage& message : scenario.messages) {
    YHOST_TRY(CheckSize(message, first));
    uint64_t port_grants = 0;
    uint64_t a_pin = 0;
    for (const CapGrant& grant : message.caps) {
      if (grant.kind == ObjectKind::kPort) {
        ++port_grants;
        if (++ports > kMaxPorts) return TooManyPorts(first);
      }
      if (grant.pinned == 0) continue;
      a_pin = grant.pinned;
      if (!pinned.insert(grant.pinned).second)
        return PinnedTwice(first, grant.pinned);
    }
    // The copies after the first: each pins the same handles again, and
    // one of them may take the ports past the limit.
    const uint64_t more = message.count - 1;
    if (more != 0 && a_pin != 0) return PinnedTwice(first + 1, a_pin);
    const uint64_t room = kMaxPorts - ports;
    if (port_grants != 0 && more > room / port_grants)
      return TooManyPorts(first + 1 + room / port_grants);
    ports += more * port_grants;
    first += message.count;
  }
  return {};
}

std::vector<uint8_t> InitTypeBytes(uint64_t type) {
  std::vector<uint8_t> bytes(8);
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(type);
    type >>= 8;
  }
  return bytes;
}

uint64_t InitTypeOf(std::span<const uint8_t> bytes) {
  uint64_t type = 0;
  for (int i = 7; i >= 0; --i) type = type << 8 | bytes[i];
  return type;
}

Scenario DefaultScenario() {
  Scenario scenario;
  for (const InitType& entry : AllInitTypes()) {
    scenario.messages.push_back(
        InitMessage{InitTypeBytes(entry.type), {CapGrant{entry.kind}}});
  }
  return scenario;
}

ObjectKind KindForInitType(uint64_t type) {
  const InitType* entry = FindInitType(type);
  return entry != nullptr ? entry->kind : ObjectKind::kEndpoint;
}

}  // namespace yhost
