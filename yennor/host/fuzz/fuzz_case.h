// One scenario as the fuzzer holds and changes it: runs of equal init
// messages, each with its count, and the injected failures. It is written
// and read as the scenario file yennor-run --scenario replays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "kernel/fault_injector.h"
#include "kernel/scenario.h"

namespace yhost::fuzz {

struct CaseMessage {
  InitMessage message;  // its count stays 1: the case's is the one below
  uint64_t count = 1;

  bool operator==(const CaseMessage&) const = default;
};

struct FuzzCase {
  std::vector<CaseMessage> messages;
  std::vector<Injection> injections;
};

// Messages an ordinary mutant may queue in all: the "in all" limits of a
// scenario allow millions, but most runs must stay short for the search to
// move on. Only the rare mutation of a count to its limit goes past it.
inline constexpr uint64_t kMaxCaseMessages = 5'000;
// Injections one case may carry.
inline constexpr size_t kMaxCaseInjections = 8;

// The scenario the case runs: its messages one after another, each with
// its count.
Scenario ScenarioOf(const FuzzCase& c);

// The messages `c` queues: the sum of its counts.
uint64_t MessageCount(const FuzzCase& c);

// The largest count message `i` of `c` may have, the others as they are,
// within the limits of a scenario: the stand-in's memory, the ports there
// may be, a handle pinned once. Precondition: CheckCase(c) holds.
uint64_t MaxCount(const FuzzCase& c, size_t i);

// Fails, saying why, when `c` is outside the limits of a scenario (those
// yennor-run --scenario checks) or has more injections than a case may.
Status CheckCase(const FuzzCase& c);

// The scenario file of `c`, with `timeout_seconds`; `finding`, a JSON
// object of what it found when it is one, goes last as "finding", which
// --scenario ignores.
std::string CaseJson(const FuzzCase& c, double timeout_seconds,
                     std::string_view finding = "");

// The case a scenario file (or a report) holds; equal neighbours become
// one run.
Result<FuzzCase> ParseCase(std::string_view text);

// A short name of the case's content, the same for equal cases: 16 hex
// digits.
std::string CaseHash(const FuzzCase& c);

}  // namespace yhost::fuzz
