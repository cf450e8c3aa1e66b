#include "fuzz/minimise.h"

#include <vector>

namespace yhost::fuzz {
namespace {

class Shrinker {
 public:
  Shrinker(FuzzCase c, const StillFails& still_fails, uint64_t max_tries)
      : best_(std::move(c)),
        still_fails_(still_fails),
        tries_left_(max_tries) {}

  // One pass of every kind of cut; true when any held.
  bool Pass() {
    bool smaller = false;
    for (size_t i = best_.messages.size(); i-- > 0;)
      smaller |=
          Try([i](FuzzCase& c) { c.messages.erase(c.messages.begin() + i); });
    for (size_t i = best_.injections.size(); i-- > 0;)
      smaller |= Try(
          [i](FuzzCase& c) { c.injections.erase(c.injections.begin() + i); });
    for (size_t i = 0; i < best_.messages.size(); ++i) {
      smaller |= ShrinkCount(i);
      smaller |= ShrinkBytes(i);
      smaller |= ShrinkCaps(i);
      smaller |= Try([i](FuzzCase& c) { c.messages[i].message.late = false; });
    }
    for (size_t i = 0; i < best_.injections.size(); ++i)
      smaller |= ShrinkNumber(
          [i](FuzzCase& c) -> uint64_t& { return c.injections[i].first; });
    return smaller;
  }

  const FuzzCase& best() const { return best_; }
  bool exhausted() const { return tries_left_ == 0; }

 private:
  // Applies `cut` to a copy of the best case; keeps it when it changed the
  // case, stays within the limits and still fails.
  template <typename Cut>
  bool Try(Cut cut) {
    if (tries_left_ == 0) return false;
    FuzzCase trial = best_;
    cut(trial);
    if (Same(trial) || !CheckCase(trial)) return false;
    --tries_left_;
    if (!still_fails_(trial)) return false;
    best_ = std::move(trial);
    return true;
  }

  bool Same(const FuzzCase& trial) const {
    if (trial.messages != best_.messages) return false;
    if (trial.injections.size() != best_.injections.size()) return false;
    for (size_t i = 0; i < trial.injections.size(); ++i)
      if (trial.injections[i].first != best_.injections[i].first) return false;
    return true;
  }

  // Down to 1, then by halves of what is left, then by one.
  template <typename Field>
  bool ShrinkNumber(Field field) {
    bool smaller = Try([&](FuzzCase& c) { field(c) = 1; });
    for (uint64_t step = field(best_) / 2; step > 0; step /= 2)
      while (field(best_) > step && Try([&](FuzzCase& c) { field(c) -= step; }))
        smaller = true;
    return smaller;
  }

  bool ShrinkCount(size_t i) {
    return ShrinkNumber(
        [i](FuzzCase& c) -> uint64_t& { return c.messages[i].count; });
  }

  bool ShrinkBytes(size_t i) {
    bool smaller = false;
    for (size_t keep = best_.messages[i].message.bytes.size() / 2;;) {
      if (!Try([&](FuzzCase& c) { c.messages[i].message.bytes.resize(keep); }))
        break;
      smaller = true;
      keep = best_.messages[i].message.bytes.size() / 2;
    }
    for (size_t at = best_.messages[i].message.bytes.size(); at-- > 0;)
      smaller |= Try([&](FuzzCase& c) {
        auto& bytes = c.messages[i].message.bytes;
        if (at < bytes.size()) bytes.erase(bytes.begin() + at);
      });
    return smaller;
  }

  bool ShrinkCaps(size_t i) {
    bool smaller = false;
    for (size_t at = best_.messages[i].message.caps.size(); at-- > 0;) {
      smaller |= Try([&](FuzzCase& c) {
        auto& caps = c.messages[i].message.caps;
        if (at < caps.size()) caps.erase(caps.begin() + at);
      });
      smaller |= Try([&](FuzzCase& c) {
        auto& caps = c.messages[i].message.caps;
        if (at < caps.size()) caps[at].pinned = 0;
      });
    }
    return smaller;
  }

  FuzzCase best_;
  const StillFails& still_fails_;
  uint64_t tries_left_;
};

}  // namespace

FuzzCase Minimise(FuzzCase c, const StillFails& still_fails,
                  uint64_t max_tries) {
  Shrinker shrinker(std::move(c), still_fails, max_tries);
  while (!shrinker.exhausted() && shrinker.Pass()) {
  }
  return shrinker.best();
}

}  // namespace yhost::fuzz
