#include "check.h"

#include <sys/wait.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <type_traits>

#include "covered_run.h"
#include "report_check.h"
#include "tracer/run_outcome.h"

namespace scen {
namespace {

template <typename T>
std::string Show(const std::vector<T>& values, size_t from, size_t count) {
  std::ostringstream out;
  for (size_t i = from; i < values.size() && i < from + count; ++i) {
    if constexpr (std::is_same_v<T, std::string>) {
      out << "\n      [" << i << "] \"" << values[i] << "\"";
    } else {
      out << "\n      [" << i << "] " << values[i].first << " = "
          << values[i].second;
    }
  }
  return out.str();
}

// The first index where `a` and `b` differ, with a few entries of each.
template <typename T>
void CompareLists(std::ostringstream& out, const char* what,
                  const std::vector<T>& expected, const std::vector<T>& got) {
  if (expected == got) return;
  size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at]) {
    ++at;
  }
  out << what << ": " << expected.size() << " expected, " << got.size()
      << " run; first difference at " << at
      << "\n    model:" << Show(expected, at, 3)
      << "\n    run:" << Show(got, at, 3) << "\n";
}

}  // namespace

std::vector<std::string> ReplayCommand(const InitScenario& scenario,
                                       const Paths& paths,
                                       const std::string& report) {
  std::vector<std::string> args = {paths.yennor_run, "--report", report};
  for (std::string& option : MessageOptions(scenario)) {
    args.push_back(std::move(option));
  }
  args.push_back(paths.image);
  return args;
}

std::string ShellLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    bool plain = !arg.empty() &&
                 arg.find_first_not_of(
                     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"
                     "OPQRSTUVWXYZ0123456789-_=:@./,+") == std::string::npos;
    if (plain) {
      line += arg;
      continue;
    }
    line += '\'';
    for (char c : arg) {
      if (c == '\'') {
        line += "'\\''";
      } else {
        line += c;
      }
    }
    line += '\'';
  }
  return line;
}

Observed FromRun(const yhost::RunResult& run) {
  Observed out;
  out.exited = run.outcome.kind == yhost::RunOutcome::Kind::kExited;
  out.ending = yhost::Describe(run.outcome);
  out.status = run.outcome.status;
  out.lines = run.lines;
  for (const auto& [name, value] : run.symbols) {
    for (int i = 0; i < 7; ++i) {
      if (name == kSlotNames[i]) out.slots[i] = value;
    }
  }
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  for (const yhost::CallSummary& call : run.calls) {
    calls.push_back({call.number, call.result});
  }
  out.calls = std::move(calls);
  out.unread = run.unread_messages;
  return out;
}

Observed FromReport(const nlohmann::json& report) {
  using yhost::testing::U64;
  Observed out;
  out.exited = report["exited"] == true;
  out.ending = report["ending"].get<std::string>();
  out.status = U64(report["status"]).value_or(~uint64_t{0});
  const nlohmann::json& slots = report["slots"];
  for (int i = 0; i < 7; ++i) {
    if (slots.contains(kSlotNames[i])) out.slots[i] = U64(slots[kSlotNames[i]]);
  }
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  for (const nlohmann::json& call : report["calls"]) {
    calls.push_back({U64(call["number"]).value_or(~uint64_t{0}),
                     U64(call["result"]).value_or(~uint64_t{0})});
  }
  out.calls = std::move(calls);
  out.unread = report["unread_messages"].get<uint64_t>();
  return out;
}

std::string Differences(const Expected& expected, const Observed& observed) {
  std::ostringstream out;
  if (!observed.exited) {
    out << "the run did not exit: " << observed.ending << "\n";
  } else if (observed.status != expected.status) {
    out << "status: model " << expected.status << ", run " << observed.status
        << "\n";
  }
  CompareLists(out, "lines", expected.lines, observed.lines);
  for (int i = 0; i < 7; ++i) {
    if (!observed.slots[i]) {
      out << kSlotNames[i] << ": model " << expected.slots[i]
          << ", run did not report it\n";
    } else if (*observed.slots[i] != expected.slots[i]) {
      out << kSlotNames[i] << ": model " << expected.slots[i] << ", run "
          << *observed.slots[i] << "\n";
    }
  }
  if (observed.calls) {
    CompareLists(out, "calls (number = result)", expected.calls,
                 *observed.calls);
  }
  if (observed.unread != expected.unread) {
    out << "unread messages: model " << expected.unread << ", run "
        << observed.unread << "\n";
  }
  return out.str();
}

std::string LeftoverChildren() {
  std::ostringstream out;
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid == 0) {
      out << "a child process is still running after the run\n";
      return out.str();
    }
    if (pid < 0) return out.str();  // ECHILD: none left
    out << "child " << pid << " outlived the run\n";
  }
}

std::string Finding(const InitScenario& scenario, const Paths& paths,
                    const std::string& differences) {
  std::ostringstream out;
  out << "scenario seed " << scenario.seed << " (0x" << std::hex
      << scenario.seed << std::dec << "): " << Describe(scenario)
      << "differences:\n"
      << differences
      << "replay: " << ShellLine(ReplayCommand(scenario, paths, "report.json"))
      << "\n";
  return out.str();
}

std::optional<std::string> CheckScenario(const InitScenario& scenario,
                                         const Paths& paths,
                                         yhost::Backend backend) {
  yhost::TraceOptions options;
  options.backend = backend;
  options.timeout_seconds = 30;
  yhost::Result<yhost::Kernel> kernel =
      yhost::Kernel::Create(ToKernelScenario(scenario));
  if (!kernel) return Finding(scenario, paths, kernel.error());
  yhost::RunResult run =
      yhost::testing::RunImageCovered(paths.image, std::move(*kernel), options);
  std::string differences = Differences(Model(scenario), FromRun(run));
  differences += LeftoverChildren();
  if (differences.empty()) return std::nullopt;
  return Finding(scenario, paths, differences);
}

}  // namespace scen
