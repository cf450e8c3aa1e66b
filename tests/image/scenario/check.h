// Runs a scenario on the real image and compares the run with the model.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model.h"
#include "scenario.h"
#include "tracer/tracer.h"

namespace scen {

struct Paths {
  std::string image;       // corvane
  std::string yennor_run;  // the command, for the replay line
};

// The yennor-run command line that replays `scenario`, writing its report
// to `report`.
std::vector<std::string> ReplayCommand(const InitScenario& scenario,
                                       const Paths& paths,
                                       const std::string& report);

// Shell-quoted, one string.
std::string ShellLine(const std::vector<std::string>& args);

// What a run showed, from either the tracer's result or yennor-run's
// output and report.
struct Observed {
  bool exited = false;
  std::string ending;  // how the run ended, in words
  uint64_t status = 0;
  std::vector<std::string> lines;
  std::array<std::optional<uint64_t>, 7> slots;
  std::optional<std::vector<std::pair<uint64_t, uint64_t>>> calls;
  uint64_t unread = 0;
};

Observed FromRun(const yhost::RunResult& run);

// What a report of the run says, checked against its schema already; the
// lines are left to the caller, who has them from stdout.
Observed FromReport(const nlohmann::json& report);

// The differences between the model and a run, one per line; empty when
// they agree. Calls are compared only when the run observed them.
std::string Differences(const Expected& expected, const Observed& observed);

// Runs `scenario` in-process on `backend`, compares it with the model, and
// checks that no child process outlived the run. Returns nullopt when all
// agree, otherwise the whole report: seed, scenario, differences and the
// command that replays it.
std::optional<std::string> CheckScenario(
    const InitScenario& scenario, const Paths& paths,
    yhost::Backend backend = yhost::Backend::kPtrace);

// The report for a scenario whose run disagreed with the model.
std::string Finding(const InitScenario& scenario, const Paths& paths,
                    const std::string& differences);

// Empty when this process has no child left; otherwise what is left.
std::string LeftoverChildren();

}  // namespace scen
