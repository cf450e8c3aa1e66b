#include "fuzz/watch_points.h"

#include <signal.h>

namespace yhost::fuzz {
namespace {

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

WatchPoints::WatchPoints(std::vector<uint64_t> addrs)
    : addrs_(addrs), breakpoints_(std::move(addrs)) {}

Debugger::Decision WatchPoints::OnStop(Target& target, int signal) {
  if (signal == 0) {
    TargetCode code(target);
    planted_ = breakpoints_.Plant(code).ok();
    // A run watched in part would report less than it reached.
    if (!planted_) breakpoints_.Unplant(code);
    return {};
  }
  if (signal == SIGTRAP && TakeTrap(target)) return {};
  return {Resume::kContinue, signal};
}

// An int3 traps with SI_KERNEL and rip just past it.
bool WatchPoints::TakeTrap(Target& target) {
  if (!planted_) return false;
  Result<siginfo_t> info = target.SignalInfo();
  user_regs_struct regs{};
  TargetCode code(target);
  if (!info || info->si_code != SI_KERNEL || !target.GetRegisters(&regs) ||
      !breakpoints_.Hit(code, regs.rip - 1))
    return false;
  regs.rip -= 1;
  return target.SetRegisters(regs).ok();
}

std::vector<uint64_t> WatchPoints::Hits() const {
  std::vector<uint64_t> hits;
  for (size_t i = 0; i < addrs_.size(); ++i)
    if (breakpoints_.hits()[i]) hits.push_back(addrs_[i]);
  return hits;
}

}  // namespace yhost::fuzz
