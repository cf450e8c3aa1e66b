#include "sysemu_floor.h"

#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "figures.h"
#include "timed_run.h"

namespace ybench {
namespace {

constexpr int kCalls = 20000;
constexpr int kRounds = 7;
// The ratio when fast runs were asked for (14.2 µs ÷ 11.3 µs); the stand-in
// has read about 1.0 since, so the rest is margin for a loaded machine.
constexpr double kBudget = 1.25;

void PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof(set), &set);
}

// Seconds per call of the least a tracer does for one: resume with
// PTRACE_SYSEMU, wait for the stop, read the registers, write the result.
// The child is sysemu-calls; every stop must be one of its getppid calls,
// else the loop would time something else. 0 when it could not be traced.
double BareLoopSecondsPerCall(const std::string& child) {
  constexpr int kSyscallStop = SIGTRAP | 0x80;  // PTRACE_O_TRACESYSGOOD
  pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execl(child.c_str(), child.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  bool ok = waitpid(pid, &status, 0) == pid && WIFSTOPPED(status) &&
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD) == 0;
  const auto start = std::chrono::steady_clock::now();
  user_regs_struct regs;
  for (int i = 0; ok && i < kCalls; ++i) {
    ok = ptrace(PTRACE_SYSEMU, pid, nullptr, nullptr) == 0 &&
         waitpid(pid, &status, 0) == pid && WIFSTOPPED(status) &&
         WSTOPSIG(status) == kSyscallStop &&
         ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0 &&
         regs.orig_rax == SYS_getppid;
    regs.rax = 1;
    ok = ok && ptrace(PTRACE_SETREGS, pid, nullptr, &regs) == 0;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  // The child calls until it is killed.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return ok ? seconds / kCalls : 0;
}

// The stand-in's seconds per call beyond a run's fixed cost, as CostRatio
// takes it; 0 when a run failed.
double StandInSecondsPerCall(const std::string& run, const std::string& image,
                             int cpu) {
  TimedRun full = RunTimed(
      {run, "--msg", "0x40000000", "--repeat", std::to_string(kCalls), image},
      cpu);
  TimedRun empty = RunTimed({run, "--empty", image}, cpu);
  if (full.exit_code != 0 || empty.exit_code != 0) return 0;
  return (full.seconds - empty.seconds) / kCalls;
}

}  // namespace

Row SysemuFloorRow(const std::string& run, const std::string& image,
                   const std::string& child, int cpu) {
  Row row{
      "floor of the ptrace backend: a bare PTRACE_SYSEMU loop (resume, wait, "
      "read and answer the registers) per call of a child making nothing but "
      "getppid calls, and the stand-in's cost per kernel call ÷ it, both "
      "pinned to one CPU",
      "", "ratio ≤ 1.25 (the floor is a figure, not a budget)", false};
  cpu_set_t old;
  sched_getaffinity(0, sizeof(old), &old);
  PinTo(cpu);
  std::vector<double> floors, ours, ratios;
  for (int r = 0; r < kRounds; ++r) {
    floors.push_back(BareLoopSecondsPerCall(child));
    ours.push_back(StandInSecondsPerCall(run, image, cpu));
    ratios.push_back(floors.back() > 0 ? ours.back() / floors.back() : 1e9);
  }
  sched_setaffinity(0, sizeof(old), &old);
  if (std::count(floors.begin(), floors.end(), 0.0) ||
      std::count(ours.begin(), ours.end(), 0.0)) {
    row.measured = "not measured: a run or the bare loop failed";
    return row;
  }
  const double ratio = Median(ratios);
  char text[256];
  std::snprintf(text, sizeof(text),
                "bare loop %.1f µs per call; stand-in %.1f µs, %.2f× it "
                "(%d calls, median of %d rounds, CPU %d)",
                Median(floors) * 1e6, Median(ours) * 1e6, ratio, kCalls,
                kRounds, cpu);
  row.measured = text;
  row.holds = ratio <= kBudget;
  return row;
}

}  // namespace ybench
