// A run under coverage: one-shot breakpoints on the Target's set, driven
// at the tracer's stops through the same hook a debugger has.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "coverage/code_points.h"
#include "coverage/tracefile.h"
#include "tracer/debugger.h"

namespace yhost {

class CoverageRun : public Debugger {
 public:
  explicit CoverageRun(CodePoints points);
  ~CoverageRun() override;

  // Before the first instruction: sets a breakpoint at every point. At one
  // of them: takes it out, so a line costs one trap a run, and lets the
  // image go on from its address. Any other stop ends the run as it would
  // uncovered, so the image cannot tell.
  Decision OnStop(Target& target, int signal) override;
  void EndWaitsAt(int) override {}
  void OnEnd(const RunOutcome&) override {}

  // Empty, or why the breakpoints could not be set: the run then covered
  // nothing, and must not say it did.
  const std::string& failure() const { return failure_; }

  // What ran, however the run ended.
  Tracefile Counts() const;

 private:
  bool TakeTrap(Target& target);
  std::optional<size_t> IndexOf(uint64_t addr) const;
  // After a hit at point `i`: takes out the other breakpoints that watch
  // only what has now run.
  void TakeOutRan(size_t i, Target& target);

  CodePoints points_;
  // Per point: whether it was hit; per line and per function: the points
  // that watch it, and whether it ran.
  std::vector<bool> hit_;
  std::vector<std::vector<size_t>> points_of_line_;
  std::vector<bool> line_ran_, function_ran_;
  std::string failure_;
};

}  // namespace yhost
