#include "kernel/scenario.h"

#include <unordered_set>

#include "kernel/init_types.h"

namespace yhost {

Status CheckScenario(const Scenario& scenario) {
  std::unordered_set<uint64_t> pinned;
  uint64_t ports = 1;  // the init port
  uint64_t first = 0;  // the number of the entry's first message
  for (const InitMessage& message : scenario.messages) {
    // Spelled out only for a failure: a drain's scenario has a million
    // messages to check.
    auto where = [&first](uint64_t copy = 0) {
      return "init message " + std::to_string(first + copy) + ": ";
    };
    auto too_many_ports = [](const std::string& at) {
      return Fail(at + "more than " + std::to_string(kMaxPorts - 1) +
                  " ports granted (" + std::to_string(kMaxPorts) +
                  " with the init port)");
    };
    auto pinned_twice = [](const std::string& at, uint64_t handle) {
      return Fail(at + "handle " + std::to_string(handle) + " is pinned twice");
    };
    if (message.count == 0) return Fail(where() + "a count of 0");
    if (message.bytes.size() > kMaxMessageBytes) {
      return Fail(where() + "more than " + std::to_string(kMaxMessageBytes) +
                  " bytes");
    }
    if (message.caps.size() > kMaxMessageCaps) {
      return Fail(where() + "more than " + std::to_string(kMaxMessageCaps) +
                  " capabilities");
    }
    uint64_t port_grants = 0;
    uint64_t a_pin = 0;
    for (const CapGrant& grant : message.caps) {
      if (grant.kind == ObjectKind::kPort) {
        ++port_grants;
        if (++ports > kMaxPorts) return too_many_ports(where());
      }
      if (grant.pinned == 0) continue;
      a_pin = grant.pinned;
      if (!pinned.insert(grant.pinned).second)
        return pinned_twice(where(), grant.pinned);
    }
    // The copies after the first: each pins the same handles again, and
    // one of them may take the ports past the limit.
    const uint64_t more = message.count - 1;
    if (more != 0 && a_pin != 0) return pinned_twice(where(1), a_pin);
    const uint64_t room = kMaxPorts - ports;
    if (port_grants != 0 && more > room / port_grants)
      return too_many_ports(where(1 + room / port_grants));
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
