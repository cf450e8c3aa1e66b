#include "notify_cost.h"

#include <algorithm>
#include <cstdio>

#include "figures.h"
#include "timed_run.h"

namespace ybench {
namespace {

constexpr int kRounds = 7;
constexpr unsigned long long kKnownType = 0x40000000;

// Seconds per call beyond a run's fixed cost, as the strace row measures
// it: a run making `calls` more calls, less one making none.
class PerCall {
 public:
  explicit PerCall(const NotifyCostSetup& setup) : setup_(setup) {}

  double Of(const std::vector<std::string>& with_calls,
            const std::vector<std::string>& without) {
    TimedRun full = RunTimed(with_calls, setup_.cpu);
    Check(with_calls, full);
    TimedRun empty = RunTimed(without, setup_.cpu);
    Check(without, empty);
    return (full.seconds - empty.seconds) / setup_.calls;
  }

  double StandIn(const char* backend) {
    const std::string chosen = std::string("--backend=") + backend;
    return Of({setup_.run, chosen, "--msg", Format("0x%llx", kKnownType),
               "--repeat", std::to_string(setup_.calls), setup_.image},
              {setup_.run, chosen, "--empty", setup_.image});
  }

  double Strace() {
    return Of({"strace", "-o", "/dev/null", setup_.native,
               std::to_string(setup_.calls)},
              {"strace", "-o", "/dev/null", setup_.native, "0"});
  }

  double Floor() {
    return Of({setup_.notify_loop, std::to_string(setup_.calls)},
              {setup_.notify_loop, "0"});
  }

  // Empty while every run completed; else the first that did not, and how.
  const std::string& failure() const { return failure_; }

 private:
  void Check(const std::vector<std::string>& argv, const TimedRun& run) {
    if (!failure_.empty() || (run.started && run.exit_code == 0)) return;
    std::string command;
    for (const std::string& arg : argv)
      command += (command.empty() ? "" : " ") + arg;
    failure_ = "`" + command + "` " +
               (run.started ? Format("exited %d", run.exit_code)
                            : std::string("did not start"));
  }

  const NotifyCostSetup& setup_;
  std::string failure_;
};

}  // namespace

std::vector<NotifyCostRow> MeasureNotifyCost(const NotifyCostSetup& setup) {
  NotifyCostRow against_ptrace{
      "stand-in cost per kernel call with `--backend notify` ÷ with "
      "`--backend ptrace`, both pinned to one CPU",
      "", "≤ 0.45", false};
  NotifyCostRow against_strace{
      "stand-in cost per kernel call with `--backend notify` ÷ strace's "
      "cost per system call on a native program, both pinned",
      "", "≤ 0.4", false};
  NotifyCostRow floor{
      "stand-in cost per kernel call with `--backend notify` ÷ a bare "
      "seccomp notification loop (a child's getppid answered by its parent), "
      "both pinned",
      "", "≤ 1.5", false};
  const bool strace = OnPath("strace");
  PerCall per_call(setup);
  std::vector<double> ptrace, notify, traced, bare;
  for (int round = 0; round < kRounds; ++round) {
    ptrace.push_back(per_call.StandIn("ptrace"));
    notify.push_back(per_call.StandIn("notify"));
    bare.push_back(per_call.Floor());
    if (strace) traced.push_back(per_call.Strace());
  }
  if (!per_call.failure().empty()) {
    for (NotifyCostRow* row : {&against_ptrace, &against_strace, &floor})
      row->measured = "not measured: " + per_call.failure();
    return {against_ptrace, against_strace, floor};
  }
  // Each ratio is the median of the rounds': a slow spell of the machine
  // weighs on both sides of a round alike.
  const auto ratio = [](const std::vector<double>& ours,
                        const std::vector<double>& theirs) {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i)
      ratios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 1e9);
    return Median(ratios);
  };
  const std::string tail = Format("%d calls, median of %d rounds, CPU %d",
                                  setup.calls, kRounds, setup.cpu);
  const double r_ptrace = ratio(notify, ptrace);
  // Three decimals: the ratio reads close to its budget, and 0.45 would
  // show a reading just past it as one at it.
  against_ptrace.measured =
      Format("%.3f (notify %.1f µs per call, ptrace %.1f µs; %s)", r_ptrace,
             Median(notify) * 1e6, Median(ptrace) * 1e6, tail.c_str());
  against_ptrace.holds = r_ptrace <= 0.45;
  if (strace) {
    const double r_strace = ratio(notify, traced);
    against_strace.measured =
        Format("%.2f (notify %.1f µs per call, strace %.1f µs; %s)", r_strace,
               Median(notify) * 1e6, Median(traced) * 1e6, tail.c_str());
    against_strace.holds = r_strace <= 0.4;
  } else {
    against_strace.measured = "not measured: strace is not on PATH";
  }
  const double r_floor = ratio(notify, bare);
  floor.measured =
      Format("%.2f (notify %.1f µs per call, the bare loop %.1f µs; %s)",
             r_floor, Median(notify) * 1e6, Median(bare) * 1e6, tail.c_str());
  floor.holds = r_floor <= 1.5;
  return {against_ptrace, against_strace, floor};
}

}  // namespace ybench
