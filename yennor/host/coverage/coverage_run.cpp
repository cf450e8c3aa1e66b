#include "coverage/coverage_run.h"

#include <signal.h>

#include <algorithm>

namespace yhost {

CoverageRun::CoverageRun(CodePoints points)
    : points_(std::move(points)),
      hit_(points_.points.size()),
      points_of_line_(points_.lines.size()),
      line_ran_(points_.lines.size()),
      function_ran_(points_.functions.size()) {
  for (size_t i = 0; i < points_.points.size(); ++i)
    for (int32_t line : points_.points[i].lines)
      points_of_line_[line].push_back(i);
}

CoverageRun::~CoverageRun() = default;

Debugger::Decision CoverageRun::OnStop(Target& target, int signal) {
  if (signal == 0) {
    std::vector<uint64_t> addrs;
    addrs.reserve(points_.points.size());
    for (const CodePoint& p : points_.points) addrs.push_back(p.addr);
    // The run goes on uncovered: the Target leaves none set part way.
    Status inserted = target.InsertBreakpoints(addrs);
    if (!inserted) failure_ = inserted.error();
    return {};
  }
  if (signal == SIGTRAP && TakeTrap(target)) return {};
  return {Resume::kContinue, signal};
}

// The Target has told the breakpoint's trap and put rip back on it.
bool CoverageRun::TakeTrap(Target& target) {
  const std::optional<uint64_t> at = target.breakpoint_hit();
  if (!at) return false;
  const std::optional<size_t> i = IndexOf(*at);
  if (!i || hit_[*i] || !target.RemoveBreakpoint(*at)) return false;
  hit_[*i] = true;
  TakeOutRan(*i, target);
  return true;
}

std::optional<size_t> CoverageRun::IndexOf(uint64_t addr) const {
  const auto& points = points_.points;
  auto at = std::lower_bound(
      points.begin(), points.end(), addr,
      [](const CodePoint& p, uint64_t a) { return p.addr < a; });
  if (at == points.end() || at->addr != addr) return std::nullopt;
  return static_cast<size_t>(at - points.begin());
}

// One left in costs nothing but a trap: a failure to take it out is no
// failure of the run.
void CoverageRun::TakeOutRan(size_t i, Target& target) {
  const CodePoint& hit = points_.points[i];
  if (hit.function >= 0) function_ran_[hit.function] = true;
  for (int32_t line : hit.lines) {
    if (line_ran_[line]) continue;
    line_ran_[line] = true;
    for (size_t other : points_of_line_[line]) {
      const CodePoint& p = points_.points[other];
      const bool all_ran =
          (p.function < 0 || function_ran_[p.function]) &&
          std::all_of(p.lines.begin(), p.lines.end(),
                      [this](int32_t l) { return line_ran_[l]; });
      if (all_ran && !hit_[other]) (void)target.RemoveBreakpoint(p.addr);
    }
  }
}

Tracefile CoverageRun::Counts() const {
  return Tracefile::OfRun(points_, hit_);
}

}  // namespace yhost
