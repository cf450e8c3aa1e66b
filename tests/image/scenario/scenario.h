// Randomised init-port scenarios for corvane: what the process that starts
// the program queues on its init port, generated from a seed, in the two
// forms the tests need: the stand-in's Scenario for an in-process run and
// the yennor-run options that queue the same messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/scenario.h"

namespace scen {

// One init message as yennor-run can queue it: `raw` messages come from
// --raw (any bytes, unpinned endpoint capabilities, never late); the others
// from --msg or --late (8 bytes of type, one capability of any kind, maybe
// pinned).
struct Entry {
  yhost::InitMessage message;
  bool raw = false;
};

struct InitScenario {
  uint64_t seed = 0;
  std::vector<Entry> entries;
};

// The seven init types in table order; slot i is filled by type i.
inline constexpr uint64_t kInitTypes[7] = {
    0x40000000, 0x40000001, 0x41000000, 0x42000000,
    0x42000001, 0x42000002, 0x42000003,
};
inline constexpr uint64_t kSelfVmasType = 0x40000001;
extern const char* const kSlotNames[7];

// The slot index of a known type, or -1.
int SlotOf(uint64_t type);

// Builders for the two forms.
Entry Typed(uint64_t type, yhost::ObjectKind kind, uint64_t pin = 0,
            bool late = false);
Entry Raw(std::vector<uint8_t> bytes, int caps);

// The scenario of `seed`; the same seed gives the same scenario everywhere
// (the generator uses no library distribution).
InitScenario Generate(uint64_t seed);

// The stand-in's form of the scenario.
yhost::Scenario ToKernelScenario(const InitScenario& scenario);

// yennor-run's message options for the scenario (--empty when it has none),
// in order.
std::vector<std::string> MessageOptions(const InitScenario& scenario);

// One line per message, for a report; long scenarios are shortened in the
// middle.
std::string Describe(const InitScenario& scenario);

// A small deterministic generator (splitmix64).
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [0, bound); bound > 0.
  uint64_t Below(uint64_t bound);
  // Uniform in [low, high].
  uint64_t Between(uint64_t low, uint64_t high);
  // True with probability percent / 100.
  bool Chance(unsigned percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

}  // namespace scen
