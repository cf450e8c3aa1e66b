// A run under coverage: the one-shot breakpoints driven at the tracer's
// stops, through the same hook a debugger has.
#pragma once

#include <string>
#include <vector>

#include "coverage/code_points.h"
#include "coverage/one_shot_breakpoints.h"
#include "coverage/tracefile.h"
#include "tracer/debugger.h"

namespace yhost {

class CoverageRun : public Debugger {
 public:
  explicit CoverageRun(CodePoints points);
  ~CoverageRun() override;

  // Before the first instruction: plants the breakpoints. At a breakpoint's
  // trap: takes it out and lets the image go on from its address. Any other
  // stop ends the run as it would uncovered, so the image cannot tell.
  Decision OnStop(Target& target, int signal) override;
  void EndWaitsAt(int) override {}
  void OnEnd(const RunOutcome&) override {}

  // Puts back the code of the lines that did not run, with the image still
  // stopped, so a core shows the image's own code.
  void Unplant(Target& target);

  // Empty, or why the breakpoints could not be set: the run then covered
  // nothing, and must not say it did.
  const std::string& failure() const { return failure_; }

  // What ran, however the run ended.
  Tracefile Counts() const;

 private:
  bool TakeTrap(Target& target);
  // After a hit at point `i`: takes out the other breakpoints that watch
  // only what has now run, so each line costs one trap a run.
  void TakeOutRan(size_t i, CodeMemory& code);

  CodePoints points_;
  OneShotBreakpoints breakpoints_;
  bool planted_ = false;
  // Per line and per function: the points that watch it, and whether it ran.
  std::vector<std::vector<size_t>> points_of_line_;
  std::vector<bool> line_ran_, function_ran_;
  std::string failure_;
};

}  // namespace yhost
