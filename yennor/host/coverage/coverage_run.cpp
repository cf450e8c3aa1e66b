#include "coverage/coverage_run.h"

#include <signal.h>

#include <algorithm>
#include <cstring>

namespace yhost {
namespace {

// Signals whose rip is the instruction that raised them, which had begun:
// its line ran. At any other stop rip is the next instruction to run.
bool RaisedAtRip(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL ||
         signal == SIGFPE;
}

}  // namespace

CoverageRun::CoverageRun(CodePoints points)
    : points_(std::move(points)),
      hit_(points_.points.size()),
      watched_(points_.points.size(), true),
      opens_(points_.points.size(), -1),
      closes_(points_.points.size(), -1),
      points_of_line_(points_.lines.size()),
      line_ran_(points_.lines.size()),
      function_ran_(points_.functions.size()) {
  for (size_t i = 0; i < points_.points.size(); ++i)
    for (int32_t line : points_.points[i].lines)
      points_of_line_[line].push_back(i);
  const auto& all = points_.points;
  for (const CodeBlock& b : points_.blocks) {
    auto first = std::lower_bound(
        all.begin(), all.end(), b.start,
        [](const CodePoint& p, uint64_t a) { return p.addr < a; });
    auto end = std::lower_bound(
        first, all.end(), b.end,
        [](const CodePoint& p, uint64_t a) { return p.addr < a; });
    if (end - first < static_cast<ptrdiff_t>(kMinBlockLines)) continue;
    const Span span{static_cast<size_t>(first - all.begin()),
                    static_cast<size_t>(end - all.begin()) - 1, b.end};
    opens_[span.first] = closes_[span.last] =
        static_cast<int32_t>(blocks_.size());
    for (size_t i = span.first + 1; i < span.last; ++i) watched_[i] = false;
    blocks_.push_back(span);
  }
}

CoverageRun::~CoverageRun() = default;

Debugger::Decision CoverageRun::OnStop(Target& target, int signal) {
  if (signal == 0) {
    FindBlocksEndedByCalls(target);
    std::vector<uint64_t> addrs;
    addrs.reserve(points_.points.size());
    for (size_t i = 0; i < points_.points.size(); ++i)
      if (watched_[i]) addrs.push_back(points_.points[i].addr);
    // The run goes on uncovered: the Target leaves none set part way.
    Status inserted = target.InsertBreakpoints(addrs);
    if (!inserted) failure_ = inserted.error();
    return {};
  }
  if (signal == SIGTRAP && TakeTrap(target)) return {};
  return {Resume::kContinue, signal};
}

// A `syscall` is two bytes; the last point is an instruction's start, so
// the instruction there is the block's last.
void CoverageRun::FindBlocksEndedByCalls(Target& target) {
  constexpr uint8_t kSyscall[] = {0x0f, 0x05};
  for (Span& block : blocks_) {
    if (points_.points[block.last].addr + sizeof(kSyscall) != block.end)
      continue;
    uint8_t code[sizeof(kSyscall)];
    if (target.ReadMemory(block.end - sizeof(code), code, sizeof(code)) !=
            sizeof(code) ||
        std::memcmp(code, kSyscall, sizeof(code)) != 0)
      continue;
    block.by_call = true;
    watched_[block.first] = watched_[block.last] = false;
  }
}

// Blocks ascend and do not overlap, so their ends ascend too.
void CoverageRun::OnCall(Target& target, uint64_t rip) {
  auto block =
      std::lower_bound(blocks_.begin(), blocks_.end(), rip,
                       [](const Span& b, uint64_t end) { return b.end < end; });
  if (block == blocks_.end() || block->end != rip || !block->by_call ||
      hit_[block->last])
    return;
  for (size_t k = block->first; k <= block->last; ++k)
    if (!hit_[k]) Ran(k, target);
}

// The Target has told the breakpoint's trap and put rip back on it.
bool CoverageRun::TakeTrap(Target& target) {
  const std::optional<uint64_t> at = target.breakpoint_hit();
  if (!at) return false;
  const std::optional<size_t> i = IndexOf(*at);
  if (!i || !watched_[*i] || hit_[*i] || !target.RemoveBreakpoint(*at))
    return false;
  watched_[*i] = false;
  if (closes_[*i] < 0) {
    Ran(*i, target);
    return true;
  }
  // A block is left only at its end: having reached its last point, the
  // image ran all of it.
  const Span& block = blocks_[closes_[*i]];
  for (size_t k = block.first; k <= block.last; ++k)
    if (!hit_[k]) Ran(k, target);
  return true;
}

std::optional<size_t> CoverageRun::IndexOf(uint64_t addr) const {
  const auto& points = points_.points;
  auto at = std::lower_bound(
      points.begin(), points.end(), addr,
      [](const CodePoint& p, uint64_t a) { return p.addr < a; });
  if (at == points.end() || at->addr != addr) return std::nullopt;
  return static_cast<size_t>(at - points.begin());
}

// One left in costs nothing but a trap: a failure to take it out is no
// failure of the run. Those opening or closing a block stay until hit,
// whatever else ran: the points between them count on them.
void CoverageRun::Ran(size_t i, Target& target) {
  hit_[i] = true;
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
      if (all_ran && watched_[other] && opens_[other] < 0 &&
          closes_[other] < 0) {
        (void)target.RemoveBreakpoint(p.addr);
        watched_[other] = false;
      }
    }
  }
}

// At most one block is entered and not yet left: the one the image stood
// in when the run ended. One whose call tells that it ran is entered
// wherever the image stands inside it, as it is entered only at its start.
void CoverageRun::OnEnd(const RunOutcome& outcome) {
  const bool signaled = outcome.kind == RunOutcome::Kind::kSignaled;
  const uint64_t at = outcome.stop ? outcome.stop->regs.rip
                      : signaled   ? outcome.fault_ip
                                   : 0;
  if (at == 0) return;
  const bool inclusive = signaled && RaisedAtRip(outcome.signal);
  for (const Span& block : blocks_) {
    if (block.by_call)
      CreditUpTo(block, block.first, block.last, at, inclusive);
    else if (hit_[block.first] && !hit_[block.last])
      CreditUpTo(block, block.first + 1, block.last - 1, at, inclusive);
  }
}

void CoverageRun::CreditUpTo(const Span& block, size_t from, size_t to,
                             uint64_t addr, bool inclusive) {
  const auto& all = points_.points;
  if (addr < all[block.first].addr || addr > all[block.last].addr) return;
  for (size_t k = from; k <= to; ++k)
    if (all[k].addr < addr || (inclusive && all[k].addr == addr))
      hit_[k] = true;
}

Tracefile CoverageRun::Counts() const {
  return Tracefile::OfRun(points_, hit_);
}

}  // namespace yhost
