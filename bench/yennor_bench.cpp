// yennor-bench BUILD_DIR: measures the stand-in and the image side by side
// in one run and prints one markdown table, each figure with its budget and
// whether it holds. Exits 0 whether or not every budget holds.
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "batch/fork_server.h"
#include "batch_rate.h"
#include "disassembly.h"
#include "figures.h"
#include "fuzz_rate.h"
#include "gdb_timing.h"
#include "image_size.h"
#include "notify_cost.h"
#include "row.h"
#include "run_report.h"
#include "sysemu_floor.h"
#include "timed_run.h"

namespace ybench {
namespace {

constexpr uint64_t kKnownType = 0x40000000;  // gSelfProcCap's
constexpr int kKnownMessages = 1000;         // N
constexpr int kUnexpectedLines = 100;        // M
constexpr int kCallsForCost = 20000;         // calls per cost measurement
constexpr int kDrainSizes[] = {10000, 100000, 1000000};
constexpr int kWholeRunPairs = 30;

void Progress(const std::string& what) {
  std::fprintf(stderr, "yennor-bench: %s\n", what.c_str());
}

class Bench {
 public:
  Bench(const std::string& build, const std::string& temp)
      : run_(build + "/yennor/host/yennor-run"),
        fuzz_(build + "/yennor/host/yennor-fuzz"),
        image_(build + "/sys/corvane"),
        native_(build + "/bench/native-calls"),
        sysemu_calls_(build + "/bench/sysemu-calls"),
        notify_loop_(build + "/bench/notify-loop"),
        report_(temp + "/report.json"),
        coverage_(temp + "/coverage.info"),
        batch_(temp + "/batch.jsonl"),
        findings_(temp + "/findings"),
        cpu_(sched_getcpu()) {}

  bool Ready(std::string* missing) const {
    for (const std::string& path :
         {run_, fuzz_, image_, native_, sysemu_calls_}) {
      if (access(path.c_str(), X_OK) != 0) {
        *missing = path;
        return false;
      }
    }
    return true;
  }

  std::vector<Row> Measure() {
    std::vector<Row> rows;
    Progress("kernel calls and instruction counts");
    const Disassembly code = Disassemble(image_);
    rows.push_back(KnownMessageCalls());
    rows.push_back(UnexpectedLineCalls());
    rows.push_back(InstructionsPerMessage(code));
    rows.push_back(InstructionsForDefaultRun());
    rows.push_back(SyscallInstructions(code));
    rows.push_back(LoadableBytes());
    Progress("whole runs against a native program");
    rows.push_back(WholeRunRatio());
    Progress("cost per call against strace, pinned and not (about 20 s)");
    rows.push_back(CostRatio(true));
    rows.push_back(CostRatio(false));
    rows.push_back(SysemuFloorRow(run_, image_, sysemu_calls_, cpu_));
    for (const NotifyCostRow& r : MeasureNotifyCost(
             {run_, image_, native_, notify_loop_, cpu_, kCallsForCost}))
      rows.push_back({r.figure, r.measured, r.budget, r.holds});
    Progress(
        "drain times for 10 000, 100 000 and 1 000 000 messages (about 80 s)");
    MeasureDrains(&rows);
    Progress("covered runs against plain ones (about 10 s)");
    rows.push_back(CoveredRunRatio());
    rows.push_back(BreakpointSetUp());
    Progress("gdb server round trips and a gdb session");
    rows.push_back(GdbRoundTripRow());
    rows.push_back(GdbSessionRow());
    rows.push_back(BatchRateRow());
    rows.push_back(FuzzRateRow(fuzz_, image_, findings_, cpu_));
    return rows;
  }

 private:
  std::vector<std::string> Known(int count) const {
    return {"--msg",
            Format("0x%llx", static_cast<unsigned long long>(kKnownType)),
            "--repeat", std::to_string(count)};
  }

  // yennor-run with `args` and a report; nullopt when it did not end with
  // a report.
  std::optional<RunReport> Report(std::vector<std::string> args) {
    std::vector<std::string> argv = {run_, "--timeout", "600", "--report",
                                     report_};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(image_);
    std::remove(report_.c_str());
    if (!RunTimed(argv).started) return std::nullopt;
    std::ifstream file(report_);
    std::string json((std::istreambuf_iterator<char>(file)), {});
    return ParseRunReport(json);
  }

  static bool CleanExit(const std::optional<RunReport>& r) {
    return r && r->exited && r->status == 0;
  }

  Row KnownMessageCalls() {
    Row row{Format("kernel calls for N = %d known messages", kKnownMessages),
            "", "exactly N + 2", false};
    std::optional<RunReport> run = Report(Known(kKnownMessages));
    if (!CleanExit(run)) return Failed(row);
    row.measured = Format("%zu (%llu polls, %llu exit)", run->calls.size(),
                          (unsigned long long)CallsNamed(*run, "YPortPoll"),
                          (unsigned long long)CallsNamed(*run, "YProcessExit"));
    row.holds = run->calls.size() == kKnownMessages + 2u;
    return row;
  }

  Row UnexpectedLineCalls() {
    Row row{
        Format("extra kernel calls for M = %d unexpected-type lines after the "
               "address-space capability",
               kUnexpectedLines),
        "", "exactly M + 2 (one create, one map, M debug)", false};
    const std::string m = std::to_string(kUnexpectedLines);
    std::optional<RunReport> lines =
        Report({"--msg", "0x40000001", "--msg", "7", "--repeat", m});
    std::vector<std::string> known = {"--msg", "0x40000001"};
    for (const std::string& arg : Known(kUnexpectedLines)) known.push_back(arg);
    std::optional<RunReport> plain = Report(known);
    if (!CleanExit(lines) || !CleanExit(plain)) return Failed(row);
    const uint64_t extra = lines->calls.size() - plain->calls.size();
    const uint64_t create = CallsNamed(*lines, "YMemoryObjectCreate");
    const uint64_t map = CallsNamed(*lines, "YAddressSpaceMap");
    const uint64_t debug = CallsNamed(*lines, "YDebug");
    row.measured = Format(
        "%llu (create %llu, map %llu, debug %llu), against as "
        "many known messages",
        (unsigned long long)extra, (unsigned long long)create,
        (unsigned long long)map, (unsigned long long)debug);
    row.holds = extra == kUnexpectedLines + 2u && create == 1 && map == 1 &&
                debug == uint64_t(kUnexpectedLines);
    return row;
  }

  // calls[i + 1] counts from poll i's return to poll i + 1's `syscall`:
  // the drain of the message poll i delivered.
  static std::pair<uint64_t, uint64_t> DrainRange(const RunReport& run,
                                                  size_t messages) {
    uint64_t low = UINT64_MAX, high = 0;
    for (size_t i = 1; i <= messages && i < run.calls.size(); ++i) {
      low = std::min(low, run.calls[i].instructions);
      high = std::max(high, run.calls[i].instructions);
    }
    return {low, high};
  }

  Row InstructionsPerMessage(const Disassembly& code) {
    Row row{
        "user-mode instructions per drained known message (from one poll's "
        "return to the next poll's `syscall`, wrapper and gate included)",
        "", "≤ 43 for every type", false};
    std::vector<std::string> args = {"--count-instructions"};
    for (const std::string& arg : Known(kKnownMessages)) args.push_back(arg);
    std::optional<RunReport> known = Report(args);
    std::optional<RunReport> table = Report({"--count-instructions"});
    if (!CleanExit(known) || !CleanExit(table) || !known->instructions ||
        known->calls.size() != kKnownMessages + 2u || table->calls.size() != 9)
      return Failed(row);
    auto [low, high] = DrainRange(*known, kKnownMessages);
    auto [table_low, table_high] = DrainRange(*table, 7);
    row.measured = Format(
        "%llu to %llu over %d messages of type 0x%llx; %llu to "
        "%llu over the seven types of the default set",
        (unsigned long long)low, (unsigned long long)high, kKnownMessages,
        (unsigned long long)kKnownType, (unsigned long long)table_low,
        (unsigned long long)table_high);
    // Each drain runs the whole gate once: its part up to the `syscall`
    // before the poll, the rest after the previous one returned.
    if (code.error.empty())
      row.measured += Format("; the gate `SysCall1` is %llu of them",
                             (unsigned long long)code.gate);
    // 43: the gate's 12 are the floor of a C-ABI gate over a kernel that
    // keeps only rax, rsp and rbp, and the frame pointers' spill buys the
    // backtraces. A change that lowers the figure lowers this bound too.
    row.holds = std::max(high, table_high) <= 43;
    return row;
  }

  Row SyscallInstructions(const Disassembly& code) {
    Row row{
        "`syscall` instructions in `corvane` (the gate's and the exit "
        "path's)",
        "", "exactly 2", false};
    if (!code.error.empty()) {
      row.measured = "not measured: " + code.error;
      return row;
    }
    row.measured = Format("%llu", (unsigned long long)code.syscalls);
    row.holds = code.syscalls == 2;
    return row;
  }

  Row InstructionsForDefaultRun() {
    Row row{"user-mode instructions for the whole default run", "", "≤ 500",
            false};
    std::optional<RunReport> first = Report({"--count-instructions"});
    std::optional<RunReport> second = Report({"--count-instructions"});
    if (!CleanExit(first) || !CleanExit(second) || !first->instructions)
      return Failed(row);
    bool same = first->instructions == second->instructions;
    row.measured = Format("%llu (%s on a second run)",
                          (unsigned long long)*first->instructions,
                          same ? "the same" : "different");
    row.holds = same && *first->instructions <= 500;
    return row;
  }

  Row LoadableBytes() {
    Row row{
        "`corvane` loadable bytes (text, read-only data, data), and the share "
        "of each library",
        "", "≤ 4096", false};
    ImageSize size = MeasureImage(image_);
    if (!size.error.empty()) {
      row.measured = "not measured: " + size.error;
      return row;
    }
    row.measured = Format(
        "%llu: text %llu, read-only %llu, data %llu (.bss %llu, "
        "file %llu);",
        (unsigned long long)size.loadable(), (unsigned long long)size.text,
        (unsigned long long)size.read_only, (unsigned long long)size.data,
        (unsigned long long)size.zeroed, (unsigned long long)size.file_size);
    for (size_t i = 0; i < size.shares.size(); ++i) {
      const auto& [part, bytes] = size.shares[i];
      row.measured +=
          Format("%s %s %llu (%.0f%%)", i == 0 ? "" : ",", part.c_str(),
                 (unsigned long long)bytes,
                 100.0 * bytes / std::max<uint64_t>(size.loadable(), 1));
    }
    row.holds = size.loadable() <= 4096;
    return row;
  }

  // Seconds per call beyond a run's fixed cost: a run making `calls` more
  // calls, less one making none.
  static double PerCall(const std::vector<std::string>& with_calls,
                        const std::vector<std::string>& without, int calls,
                        int cpu, bool* ok) {
    TimedRun full = RunTimed(with_calls, cpu), empty = RunTimed(without, cpu);
    *ok = *ok && full.started && full.exit_code == 0 && empty.started &&
          empty.exit_code == 0;
    return (full.seconds - empty.seconds) / calls;
  }

  // Each round measures both tools back to back, so a slow spell of the
  // machine weighs on both; the ratio is the median of the rounds'.
  Row CostRatio(bool pinned) {
    Row row{
        pinned
            ? "stand-in cost per kernel call ÷ strace's cost per system call "
              "on a native program making the same number of calls, both "
              "pinned to one CPU"
            : "the same ratio with each tool run as a user runs it (no "
              "pinning by hand)",
        "", pinned ? "≤ 0.8" : "≤ 0.2", false};
    if (!OnPath("strace")) {
      row.measured = "not measured: strace is not on PATH";
      return row;
    }
    const int cpu = pinned ? cpu_ : -1;
    const int rounds = pinned ? 7 : 3;
    std::vector<std::string> standin = {run_};
    for (const std::string& arg : Known(kCallsForCost)) standin.push_back(arg);
    standin.push_back(image_);
    const std::string calls = std::to_string(kCallsForCost);
    bool ok = true;
    std::vector<double> ours, theirs, ratios;
    for (int r = 0; r < rounds; ++r) {
      ours.push_back(
          PerCall(standin, {run_, "--empty", image_}, kCallsForCost, cpu, &ok));
      theirs.push_back(PerCall({"strace", "-o", "/dev/null", native_, calls},
                               {"strace", "-o", "/dev/null", native_, "0"},
                               kCallsForCost, cpu, &ok));
      ratios.push_back(theirs.back() > 0 ? ours.back() / theirs.back() : 1e9);
    }
    if (!ok) return Failed(row);
    double ratio = Median(ratios);
    row.measured = Format(
        "%.2f (stand-in %.1f µs per call, strace %.1f µs; "
        "%d calls, median of %d rounds%s)",
        ratio, Median(ours) * 1e6, Median(theirs) * 1e6, kCallsForCost, rounds,
        pinned ? Format(", CPU %d", cpu).c_str() : "");
    row.holds = ratio <= (pinned ? 0.8 : 0.2);
    return row;
  }

  // Whole processes, started as a user starts them, in turn with a native
  // static program that makes no call: each pair's ratio is taken on the
  // same state of the machine, and the median of them stands. The page
  // faults tell whether the page cache holds yennor-run as the linker
  // wrote it, in large folios, or as read back from disk, in small ones,
  // which slow its start by a third.
  Row WholeRunRatio() {
    Row row{
        "whole default run of `corvane` ÷ a native static program that does "
        "nothing, whole processes paired run by run, both pinned to one CPU",
        "", "≤ 2", false};
    std::vector<double> ours, theirs, ratios, our_faults, their_faults;
    bool ok = true;
    for (int pair = 0; pair < kWholeRunPairs; ++pair) {
      TimedRun run = RunTimed({run_, image_}, cpu_);
      TimedRun native = RunTimed({native_, "0"}, cpu_);
      ok = ok && run.started && run.exit_code == 0 && native.started &&
           native.exit_code == 0;
      ours.push_back(run.seconds);
      theirs.push_back(native.seconds);
      ratios.push_back(run.seconds / std::max(native.seconds, 1e-9));
      our_faults.push_back(run.page_faults);
      their_faults.push_back(native.page_faults);
    }
    if (!ok) return Failed(row);
    const double ratio = Median(ratios);
    row.measured = Format(
        "%.2f (run %.2f ms, native %.2f ms; page faults %.0f and %.0f; "
        "medians of %d pairs, CPU %d)",
        ratio, Median(ours) * 1e3, Median(theirs) * 1e3, Median(our_faults),
        Median(their_faults), kWholeRunPairs, cpu_);
    row.holds = ratio <= 2;
    return row;
  }

  // Three rounds, the small runs more often: a slow spell of the machine
  // weighs on each size alike.
  void MeasureDrains(std::vector<Row>* rows) {
    std::vector<double> times[3];
    long peak_kib = 0;
    bool ok = true;
    const int order[] = {0, 1, 2, 0, 1, 0};
    for (int round = 0; round < 3; ++round) {
      for (int size : order) {
        std::vector<std::string> argv = {run_, "--timeout", "600"};
        for (const std::string& arg : Known(kDrainSizes[size]))
          argv.push_back(arg);
        argv.push_back(image_);
        TimedRun run = RunTimed(argv);
        ok = ok && run.started && run.exit_code == 0;
        times[size].push_back(run.seconds);
        if (size == 2) peak_kib = std::max(peak_kib, run.peak_kib);
      }
    }
    Row drain{"drain time for 1 000 000 ÷ 100 000 ÷ 10 000 messages", "",
              "each step 10 ± 1.5 (linear)", false};
    Row memory{"stand-in peak memory at 1 000 000 queued messages", "",
               "≤ 200 MB", false};
    if (!ok) {
      rows->push_back(Failed(drain));
      rows->push_back(Failed(memory));
      return;
    }
    double t[3] = {Median(times[0]), Median(times[1]), Median(times[2])};
    double step_small = t[1] / t[0], step_large = t[2] / t[1];
    drain.measured = Format(
        "%.1f ÷ %.1f (%.2f s, %.2f s, %.3f s; medians of %zu, "
        "%zu, %zu runs)",
        step_large, step_small, t[2], t[1], t[0], times[2].size(),
        times[1].size(), times[0].size());
    drain.holds = step_small >= 8.5 && step_small <= 11.5 &&
                  step_large >= 8.5 && step_large <= 11.5;
    rows->push_back(drain);
    double mb = peak_kib * 1024.0 / 1e6;
    memory.measured =
        Format("%.0f MB (largest of %zu runs)", mb, times[2].size());
    memory.holds = mb <= 200;
    rows->push_back(memory);
  }

  // Wall time of yennor-run on corvane's default scenario with `args`.
  double RunSeconds(const std::vector<std::string>& args, bool* ok) {
    std::vector<std::string> argv = {run_};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(image_);
    TimedRun run = RunTimed(argv, cpu_);
    *ok = *ok && run.started && run.exit_code == 0;
    return run.seconds;
  }

  // Each round runs both back to back; the ratio is the median of the
  // rounds'. The covered run reads its cached code points, sets every
  // breakpoint, takes a trap per watched line that runs (a block's first
  // and last) and merges into a tracefile.
  Row CoveredRunRatio() {
    Row row{
        "covered run of corvane's default scenario (`--coverage`) ÷ the "
        "plain run",
        "", "≤ 1.5", false};
    constexpr int kRounds = 21;
    bool ok = true;
    std::vector<double> plain, covered, ratios;
    for (int r = 0; r < kRounds; ++r) {
      plain.push_back(RunSeconds({}, &ok));
      covered.push_back(RunSeconds({"--coverage", coverage_}, &ok));
      ratios.push_back(covered.back() / plain.back());
    }
    if (!ok) return Failed(row);
    const double ratio = Median(ratios);
    row.measured =
        Format("%.2f (%.1f ms ÷ %.1f ms; median of %d rounds, CPU %d)", ratio,
               Median(covered) * 1e3, Median(plain) * 1e3, kRounds, cpu_);
    row.holds = ratio <= 1.5;
    return row;
  }

  // Breakpoints on lines the default run never reaches cost their set-up
  // alone: covered runs watching only the files none of whose lines run,
  // against covered runs watching nothing, per line so watched.
  Row BreakpointSetUp() {
    Row row{
        "coverage set-up per breakpoint: covered runs watching only "
        "corvane's files the default run never enters, less those "
        "watching none, per line watched",
        "", "≤ 5 µs", false};
    bool ok = true;
    std::remove(coverage_.c_str());
    RunSeconds({"--coverage", coverage_}, &ok);
    std::vector<std::string> unrun = {"--coverage", coverage_};
    const int lines = UnrunFiles(&unrun);
    if (!ok || lines == 0) return Failed(row);
    constexpr int kRounds = 41;
    std::vector<double> watched, none;
    for (int r = 0; r < kRounds; ++r) {
      watched.push_back(RunSeconds(unrun, &ok));
      none.push_back(RunSeconds(
          {"--coverage", coverage_, "--coverage-exclude", "/"}, &ok));
    }
    std::remove(coverage_.c_str());
    if (!ok) return Failed(row);
    const double per = (Median(watched) - Median(none)) / lines;
    row.measured = Format(
        "%.2f µs (%d lines, %.2f ms ÷ %.2f ms; medians of %d runs, CPU %d)",
        per * 1e6, lines, Median(watched) * 1e3, Median(none) * 1e3, kRounds,
        cpu_);
    row.holds = per <= 5e-6;
    return row;
  }

  // Adds --coverage-include for each file of the tracefile none of whose
  // lines ran; returns how many lines those files list.
  int UnrunFiles(std::vector<std::string>* args) const {
    std::ifstream file(coverage_);
    std::string line, source;
    int lines = 0, listed = 0, ran = 0;
    while (std::getline(file, line)) {
      if (line.starts_with("SF:")) source = line.substr(3);
      if (line.starts_with("LF:")) listed = std::atoi(line.c_str() + 3);
      if (line.starts_with("LH:")) ran = std::atoi(line.c_str() + 3);
      if (line != "end_of_record" || ran != 0 || listed == 0) continue;
      args->insert(args->end(), {"--coverage-include", source});
      lines += listed;
    }
    return lines;
  }

  Row BatchRateRow() {
    Progress("scenarios a second in a batch (about 10 s)");
    // The batch as a user runs it: on its default backend.
    const bool notify =
        yhost::ForkServer::kBatchBackend == yhost::Backend::kNotify;
    Row row{std::string("scenarios a second in a `--batch` of corvane's small "
                        "scenarios, reports written, pinned to one CPU, on "
                        "the batch's default backend (") +
                (notify ? "notify" : "ptrace") + ")",
            "", "≥ 2 000", false};
    BatchRate rate = MeasureBatchRate(run_, image_, batch_, cpu_);
    if (!rate.error.empty()) {
      row.measured = rate.error;
      return row;
    }
    row.measured = Format("%.0f (median of %d batches of %d)", rate.per_second,
                          rate.batches, rate.scenarios);
    row.holds = rate.per_second >= 2000;
    return row;
  }

  Row GdbRoundTripRow() {
    Row row{
        "gdb server round trip of one packet (`p10`, rip, and its `+`) on a "
        "loopback socket against the stopped image",
        "", "≤ 0.2 ms (median)", false};
    GdbRoundTrip trip = MeasureGdbRoundTrip(run_, image_);
    if (!trip.error.empty()) {
      row.measured = trip.error;
      return row;
    }
    row.measured = Format(
        "%.3f ms median, %.3f ms at the 99th percentile "
        "(%d packets)",
        trip.median_ms, trip.p99_ms, trip.packets);
    row.holds = trip.median_ms <= 0.2;
    return row;
  }

  Row GdbSessionRow() {
    Row row{
        "gdb -batch session on `corvane`: break ParseInitPort, continue, "
        "three `next`, continue to the exit",
        "", "well under 1 s (≤ 0.5 s)", false};
    GdbSession session = MeasureGdbSession(run_, image_);
    if (!session.error.empty()) {
      row.measured = session.error;
      return row;
    }
    row.measured = Format("%.2f s, gdb's start included", session.seconds);
    row.holds = session.seconds <= 0.5;
    return row;
  }

  static Row Failed(Row row) {
    row.measured = "not measured: yennor-run did not complete the run";
    return row;
  }

  std::string run_, fuzz_, image_, native_, sysemu_calls_, notify_loop_,
      report_, coverage_, batch_, findings_;
  int cpu_;
};

void PrintTable(const std::vector<Row>& rows) {
  std::printf("| figure | measured | budget | holds |\n|---|---|---|---|\n");
  for (const Row& row : rows) {
    std::printf("| %s | %s | %s | %s |\n", row.figure.c_str(),
                row.measured.c_str(), row.budget.c_str(),
                row.holds ? "yes" : "**no**");
  }
  int held = std::count_if(rows.begin(), rows.end(),
                           [](const Row& r) { return r.holds; });
  std::printf("\n%d of %zu budgets hold.\n", held, rows.size());
}

}  // namespace
}  // namespace ybench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yennor-bench BUILD_DIR\n");
    return 2;
  }
  char temp[] = "/tmp/yennor-bench.XXXXXX";
  if (!mkdtemp(temp)) {
    std::perror("yennor-bench: mkdtemp");
    return 1;
  }
  ybench::Bench bench(argv[1], temp);
  std::string missing;
  if (!bench.Ready(&missing)) {
    std::fprintf(stderr, "yennor-bench: %s is missing; build first\n",
                 missing.c_str());
    return 2;
  }
  std::vector<ybench::Row> rows = bench.Measure();
  ybench::PrintTable(rows);
  std::remove((std::string(temp) + "/report.json").c_str());
  std::remove((std::string(temp) + "/coverage.info").c_str());
  rmdir(temp);
  return 0;
}
