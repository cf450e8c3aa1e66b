#include "kernel/scenario.h"

#include <unordered_set>

namespace yhost {
namespace {

struct InitType {
  uint64_t type;
  ObjectKind kind;
};

// The init type table, in its order.
constexpr InitType kInitTypes[] = {
    {0x40000000, ObjectKind::kProcess},
    {0x40000001, ObjectKind::kAddressSpace},
    {0x41000000, ObjectKind::kEndpoint},
    {0x42000000, ObjectKind::kMemoryObject},
    {0x42000001, ObjectKind::kMemoryObject},
    {0x42000002, ObjectKind::kMemoryObject},
    {0x42000003, ObjectKind::kMemoryObject},
};

std::vector<uint8_t> LittleEndian(uint64_t value) {
  std::vector<uint8_t> bytes(8);
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return bytes;
}

}  // namespace

std::string ScenarioProblem(const Scenario& scenario) {
  std::unordered_set<uint64_t> pinned;
  uint64_t ports = 1;  // the init port
  for (size_t i = 0; i < scenario.messages.size(); ++i) {
    const InitMessage& message = scenario.messages[i];
    const std::string where = "init message " + std::to_string(i) + ": ";
    if (message.bytes.size() > kMaxMessageBytes) {
      return where + "more than " + std::to_string(kMaxMessageBytes) + " bytes";
    }
    if (message.caps.size() > kMaxMessageCaps) {
      return where + "more than " + std::to_string(kMaxMessageCaps) +
             " capabilities";
    }
    for (const CapGrant& grant : message.caps) {
      if (grant.kind == ObjectKind::kPort && ++ports > kMaxPorts) {
        return where + "more than " + std::to_string(kMaxPorts - 1) +
               " ports granted (" + std::to_string(kMaxPorts) +
               " with the init port)";
      }
      if (grant.pinned != 0 && !pinned.insert(grant.pinned).second) {
        return where + "handle " + std::to_string(grant.pinned) +
               " is pinned twice";
      }
    }
  }
  return {};
}

Scenario DefaultScenario() {
  Scenario scenario;
  for (const InitType& entry : kInitTypes) {
    scenario.messages.push_back(
        InitMessage{LittleEndian(entry.type), {CapGrant{entry.kind}}});
  }
  return scenario;
}

ObjectKind KindForInitType(uint64_t type) {
  for (const InitType& entry : kInitTypes) {
    if (entry.type == type) return entry.kind;
  }
  return ObjectKind::kEndpoint;
}

}  // namespace yhost
