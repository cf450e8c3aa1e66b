#include "kernel/scenario.h"

#include <unordered_set>

#include "kernel/init_types.h"

namespace yhost {

Status CheckScenario(const Scenario& scenario) {
  std::unordered_set<uint64_t> pinned;
  uint64_t ports = 1;  // the init port
  for (size_t i = 0; i < scenario.messages.size(); ++i) {
    const InitMessage& message = scenario.messages[i];
    // Spelled out only for a failure: a drain's scenario has a million
    // messages to check.
    auto where = [i] { return "init message " + std::to_string(i) + ": "; };
    if (message.bytes.size() > kMaxMessageBytes) {
      return Fail(where() + "more than " + std::to_string(kMaxMessageBytes) +
                  " bytes");
    }
    if (message.caps.size() > kMaxMessageCaps) {
      return Fail(where() + "more than " + std::to_string(kMaxMessageCaps) +
                  " capabilities");
    }
    for (const CapGrant& grant : message.caps) {
      if (grant.kind == ObjectKind::kPort && ++ports > kMaxPorts) {
        return Fail(where() + "more than " + std::to_string(kMaxPorts - 1) +
                    " ports granted (" + std::to_string(kMaxPorts) +
                    " with the init port)");
      }
      if (grant.pinned != 0 && !pinned.insert(grant.pinned).second) {
        return Fail(where() + "handle " + std::to_string(grant.pinned) +
                    " is pinned twice");
      }
    }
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
