#include "coverage/coverage_run.h"

#include <signal.h>

#include <algorithm>

namespace yhost {
namespace {

std::vector<uint64_t> Addresses(const CodePoints& points) {
  std::vector<uint64_t> addrs;
  addrs.reserve(points.points.size());
  for (const CodePoint& p : points.points) addrs.push_back(p.addr);
  return addrs;
}

// The image's code through the target, which page protections do not
// limit: a span takes one call.
class TargetCode : public CodeMemory {
 public:
  explicit TargetCode(Target& target) : target_(target) {}
  bool Read(uint64_t addr, uint8_t* out, uint64_t size) override {
    return target_.ReadMemory(addr, out, size) == size;
  }
  bool Write(uint64_t addr, const uint8_t* data, uint64_t size) override {
    return target_.WriteMemory(addr, data, size) == size;
  }

 private:
  Target& target_;
};

}  // namespace

CoverageRun::CoverageRun(CodePoints points)
    : points_(std::move(points)),
      breakpoints_(Addresses(points_)),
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
    TargetCode code(target);
    Status planted = breakpoints_.Plant(code);
    planted_ = planted.ok();
    // The run goes on uncovered, without a breakpoint set part way.
    if (!planted) {
      breakpoints_.Unplant(code);
      failure_ = planted.error();
    }
    return {};
  }
  if (signal == SIGTRAP && TakeTrap(target)) return {};
  return {Resume::kContinue, signal};
}

// An int3 traps with SI_KERNEL and rip just past it.
bool CoverageRun::TakeTrap(Target& target) {
  if (!planted_) return false;
  Result<siginfo_t> info = target.SignalInfo();
  user_regs_struct regs{};
  TargetCode code(target);
  if (!info || info->si_code != SI_KERNEL || !target.GetRegisters(&regs) ||
      !breakpoints_.Hit(code, regs.rip - 1))
    return false;
  regs.rip -= 1;
  if (!target.SetRegisters(regs)) return false;
  TakeOutRan(*breakpoints_.IndexOf(regs.rip), code);
  return true;
}

void CoverageRun::TakeOutRan(size_t i, CodeMemory& code) {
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
      if (all_ran) breakpoints_.TakeOut(code, other);
    }
  }
}

void CoverageRun::Unplant(Target& target) {
  TargetCode code(target);
  if (planted_) breakpoints_.Unplant(code);
}

Tracefile CoverageRun::Counts() const {
  return Tracefile::OfRun(points_, breakpoints_.hits());
}

}  // namespace yhost
