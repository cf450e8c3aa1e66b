#include "coverage/one_shot_breakpoints.h"

#include <algorithm>
#include <string>
#include <utility>

namespace yhost {
namespace {

constexpr uint8_t kInt3 = 0xcc;
// Nearby addresses share one read and one write: text is dense with line
// starts, so a span rarely holds much that is not one.
constexpr uint64_t kMaxGap = 4096;

std::string Hex(uint64_t value) {
  char text[20];
  snprintf(text, sizeof(text), "%#llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

OneShotBreakpoints::OneShotBreakpoints(std::vector<uint64_t> addrs)
    : addrs_(std::move(addrs)),
      original_(addrs_.size()),
      planted_(addrs_.size()),
      hit_(addrs_.size()) {}

Status OneShotBreakpoints::Plant(CodeMemory& memory) {
  std::vector<uint8_t> span;
  for (size_t first = 0; first < addrs_.size();) {
    size_t last = first;
    while (last + 1 < addrs_.size() &&
           addrs_[last + 1] - addrs_[last] <= kMaxGap)
      ++last;
    const uint64_t base = addrs_[first];
    span.resize(addrs_[last] - base + 1);
    if (!memory.Read(base, span.data(), span.size()))
      return Fail("cannot read the image's code at " + Hex(base));
    for (size_t i = first; i <= last; ++i) {
      uint8_t& byte = span[addrs_[i] - base];
      original_[i] = byte;
      planted_[i] = byte != kInt3;
      byte = kInt3;
    }
    if (!memory.Write(base, span.data(), span.size()))
      return Fail("cannot set breakpoints in the image's code at " + Hex(base));
    first = last + 1;
  }
  return {};
}

std::optional<size_t> OneShotBreakpoints::IndexOf(uint64_t addr) const {
  auto at = std::lower_bound(addrs_.begin(), addrs_.end(), addr);
  if (at == addrs_.end() || *at != addr) return std::nullopt;
  return static_cast<size_t>(at - addrs_.begin());
}

bool OneShotBreakpoints::Hit(CodeMemory& memory, uint64_t addr) {
  const std::optional<size_t> i = IndexOf(addr);
  if (!i || !planted_[*i]) return false;
  if (!memory.Write(addr, &original_[*i], 1)) return false;
  planted_[*i] = false;
  hit_[*i] = true;
  return true;
}

void OneShotBreakpoints::TakeOut(CodeMemory& memory, size_t i) {
  if (planted_[i] && memory.Write(addrs_[i], &original_[i], 1))
    planted_[i] = false;
}

// Each write into the image's code costs a call into Linux, and a run
// leaves most of its breakpoints unhit: a span of nearby ones is put back
// in one read and one write, as Plant set them.
void OneShotBreakpoints::Unplant(CodeMemory& memory) {
  std::vector<size_t> left;
  for (size_t i = 0; i < addrs_.size(); ++i)
    if (planted_[i]) left.push_back(i);
  std::vector<uint8_t> span;
  for (size_t first = 0; first < left.size();) {
    size_t last = first;
    while (last + 1 < left.size() &&
           addrs_[left[last + 1]] - addrs_[left[last]] <= kMaxGap)
      ++last;
    const uint64_t base = addrs_[left[first]];
    span.resize(addrs_[left[last]] - base + 1);
    if (memory.Read(base, span.data(), span.size())) {
      for (size_t k = first; k <= last; ++k)
        span[addrs_[left[k]] - base] = original_[left[k]];
      if (memory.Write(base, span.data(), span.size()))
        for (size_t k = first; k <= last; ++k) planted_[left[k]] = false;
    }
    first = last + 1;
  }
}

}  // namespace yhost
