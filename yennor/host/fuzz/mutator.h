// The mutations of a whole scenario: its messages (types known and any,
// raw bytes of any length, the number and kinds of capabilities, exact
// handles, late ones), their repeat counts up to the limits, and the
// failures injected at any call and count. Every mutant stays within the
// limits CheckCase enforces.
#pragma once

#include <cstdint>
#include <random>

#include "fuzz/dictionary.h"
#include "fuzz/fuzz_case.h"

namespace yhost::fuzz {

class Mutator {
 public:
  Mutator(Dictionary dictionary, uint64_t seed);

  // One to a few mutations of `base` stacked, messages spliced in from
  // `other` among them when it is not null; rarely one count taken up to
  // its limit instead. Always within the limits.
  FuzzCase Mutate(const FuzzCase& base, const FuzzCase* other);

  // A new message, as the insertion mutation makes one.
  InitMessage RandomMessage();

 private:
  uint64_t Below(uint64_t bound) { return rng_() % bound; }
  bool OneIn(uint64_t n) { return Below(n) == 0; }
  uint64_t Pick(const std::vector<uint64_t>& values);
  uint64_t RandomType();
  uint64_t RandomCount(uint64_t now);
  CapGrant RandomCap();
  Injection RandomInjection();

  // `base` (with a message) with one count at its limit or below it.
  FuzzCase ToTheLimit(const FuzzCase& base);
  void MutateOnce(FuzzCase& c, const FuzzCase* other);
  void MutateMessage(CaseMessage& m);
  void MutateBytes(std::vector<uint8_t>& bytes);
  void MutateCaps(std::vector<CapGrant>& caps);
  void MutateInjections(std::vector<Injection>& injections);

  Dictionary dictionary_;
  std::mt19937_64 rng_;
  // Draws whether a mutant goes to a limit: apart, so that the rare draw
  // leaves the sequence of ordinary mutants of a seed as it was.
  std::mt19937_64 limit_rng_;
};

}  // namespace yhost::fuzz
