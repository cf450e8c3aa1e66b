#include "fuzz/fuzz_case.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "kernel/call_table.h"
#include "kernel/object_kind.h"
#include "run/message_spec.h"
#include "run/options.h"
#include "run/scenario_file.h"
#include "text/hex.h"
#include "varnel/status/error.h"

namespace yhost::fuzz {
namespace {

using Json = nlohmann::ordered_json;

// 64-bit values as decimal strings, as the report writes them.
Json U64(uint64_t value) { return std::to_string(value); }

Json MessageJson(const CaseMessage& m) {
  Json caps = Json::array();
  for (const CapGrant& grant : m.message.caps)
    caps.push_back(
        {{"kind", std::string(KindName(grant.kind))},
         {"handle", grant.pinned != 0 ? U64(grant.pinned) : Json()}});
  const std::vector<uint8_t>& bytes = m.message.bytes;
  Json out = {{"bytes", BytesHex(std::string_view(
                            reinterpret_cast<const char*>(bytes.data()),
                            bytes.size()))}};
  if (bytes.size() == 8) out["type"] = U64(InitTypeOf(bytes));
  out["caps"] = std::move(caps);
  out["late"] = m.message.late;
  out["count"] = m.count;
  return out;
}

Json InjectionJson(const Injection& injection) {
  const std::optional<std::string_view> call = CallName(injection.number);
  const char* error = vrnl::ErrorName(injection.error);
  return {{"call", call ? Json(std::string(*call)) : Json()},
          {"number", U64(injection.number)},
          {"error", error != nullptr ? Json(error) : Json()},
          {"error_code", U64(injection.error)},
          {"first", injection.first},
          {"onward", injection.onward}};
}

uint64_t PortsOf(const InitMessage& message) {
  uint64_t ports = 0;
  for (const CapGrant& grant : message.caps)
    ports += grant.kind == ObjectKind::kPort;
  return ports;
}

bool HasPinned(const InitMessage& message) {
  for (const CapGrant& grant : message.caps)
    if (grant.pinned != 0) return true;
  return false;
}

}  // namespace

Scenario ScenarioOf(const FuzzCase& c) {
  Scenario scenario;
  // A case's counts are bounded as a scenario file's are.
  for (const CaseMessage& m : c.messages) {
    scenario.messages.push_back(m.message);
    scenario.messages.back().count = static_cast<uint32_t>(m.count);
  }
  return scenario;
}

uint64_t MessageCount(const FuzzCase& c) {
  uint64_t count = 0;
  for (const CaseMessage& m : c.messages) count += m.count;
  return count;
}

uint64_t MaxCount(const FuzzCase& c, size_t i) {
  const InitMessage& message = c.messages[i].message;
  if (HasPinned(message)) return 1;
  uint64_t cost = 0;
  uint64_t ports = 1;  // the init port
  for (size_t j = 0; j < c.messages.size(); ++j) {
    if (j == i) continue;
    cost += c.messages[j].count * MessageCost(c.messages[j].message);
    ports += c.messages[j].count * PortsOf(c.messages[j].message);
  }
  uint64_t most = (kMaxScenarioCost - cost) / MessageCost(message);
  if (const uint64_t each = PortsOf(message); each != 0)
    most = std::min(most, (kMaxPorts - ports) / each);
  return most;
}

Status CheckCase(const FuzzCase& c) {
  uint64_t cost = 0;
  for (const CaseMessage& m : c.messages) {
    if (m.count == 0) return Fail("a message with count 0");
    const uint64_t each = MessageCost(m.message);
    if (m.count > (kMaxScenarioCost - cost) / each)
      return Fail("the messages would take too much of the stand-in's memory");
    cost += m.count * each;
  }
  if (c.injections.size() > kMaxCaseInjections)
    return Fail("more than " + std::to_string(kMaxCaseInjections) +
                " injections");
  for (const Injection& injection : c.injections)
    if (injection.first == 0) return Fail("an injection from call 0");
  return CheckScenario(ScenarioOf(c));
}

std::string CaseJson(const FuzzCase& c, double timeout_seconds,
                     std::string_view finding) {
  Json messages = Json::array();
  for (const CaseMessage& m : c.messages) messages.push_back(MessageJson(m));
  Json injections = Json::array();
  for (const Injection& i : c.injections)
    injections.push_back(InjectionJson(i));
  Json out = {{"scenario", std::move(messages)},
              {"injections", std::move(injections)},
              {"timeout_seconds", timeout_seconds},
              {"count_instructions", false}};
  if (!finding.empty()) out["finding"] = Json::parse(finding);
  return out.dump(1) + "\n";
}

Result<FuzzCase> ParseCase(std::string_view text) {
  RunOptions options;
  YHOST_TRY(ApplyScenarioFile(text, &options));
  FuzzCase c;
  // The case keeps the count beside the message, as its mutations do.
  for (InitMessage& message : options.scenario.messages) {
    const uint64_t count = std::exchange(message.count, 1);
    if (!c.messages.empty() && c.messages.back().message == message)
      c.messages.back().count += count;
    else
      c.messages.push_back({std::move(message), count});
  }
  c.injections = std::move(options.injections);
  YHOST_TRY(CheckCase(c));
  return c;
}

std::string CaseHash(const FuzzCase& c) {
  // FNV-1a over the file's text: stable across runs and machines.
  uint64_t hash = 0xcbf29ce484222325;
  for (char ch : CaseJson(c, 0)) {
    hash ^= static_cast<uint8_t>(ch);
    hash *= 0x100000001b3;
  }
  std::string out = Hex(hash).substr(2);
  return std::string(16 - out.size(), '0') + out;
}

}  // namespace yhost::fuzz
