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

  // Before the first instruction: sets a breakpoint at every point but
  // those inside a block, which is watched at its first and last point
  // only, and those of a block whose last point is the `syscall` that ends
  // it, whose kernel calls tell that it ran. At one of them: takes it out,
  // so a line costs at most one trap a run, and lets the image go on from
  // its address; at a block's last point, every point of the block has
  // run. Any other stop ends the run as it would uncovered, so the image
  // cannot tell.
  Decision OnStop(Target& target, int signal) override;
  // A call made through a block's closing `syscall`: all of it ran.
  void OnCall(Target& target, uint64_t rip) override;
  void EndWaitsAt(Deadline&) override {}
  // A run that ended inside a block it entered ran the block's points up
  // to where the image stood.
  void OnEnd(const RunOutcome& outcome) override;

  // Empty, or why the breakpoints could not be set: the run then covered
  // nothing, and must not say it did.
  const std::string& failure() const { return failure_; }

  // What ran, however the run ended.
  Tracefile Counts() const;

 private:
  // A block's points, first and last, and the end of its code; `by_call`
  // when its last point is the `syscall` it ends with.
  struct Span {
    size_t first;
    size_t last;
    uint64_t end;
    bool by_call = false;
  };

  // Blocks whose last point is a `syscall` go unwatched.
  void FindBlocksEndedByCalls(Target& target);

  bool TakeTrap(Target& target);
  std::optional<size_t> IndexOf(uint64_t addr) const;
  // Point `i` ran: notes it and takes out the other breakpoints that watch
  // only what has now run.
  void Ran(size_t i, Target& target);
  // Points `from` to `to` of `block` that the image had run when it
  // stood at `addr`, one raised there included when `inclusive`.
  void CreditUpTo(const Span& block, size_t from, size_t to, uint64_t addr,
                  bool inclusive);

  CodePoints points_;
  std::vector<Span> blocks_;
  // Per point: whether it was hit, whether a breakpoint watches it, and
  // the block it opens or closes (-1 where none); per line and per
  // function: the points that watch it, and whether it ran.
  std::vector<bool> hit_, watched_;
  std::vector<int32_t> opens_, closes_;
  std::vector<std::vector<size_t>> points_of_line_;
  std::vector<bool> line_ran_, function_ran_;
  std::string failure_;
};

}  // namespace yhost
