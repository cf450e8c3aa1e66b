#include "coverage/coverage_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace yhost {
namespace {

std::vector<uint64_t> Addresses(const CodePoints& points) {
  std::vector<uint64_t> addrs;
  addrs.reserve(points.points.size());
  for (const CodePoint& p : points.points) addrs.push_back(p.addr);
  return addrs;
}

// The traced image's memory file: its tracer may write read-only pages
// through it, and a span takes one call.
class ProcMemory : public CodeMemory {
 public:
  explicit ProcMemory(int fd) : fd_(fd) {}
  ~ProcMemory() override { close(fd_); }
  bool Read(uint64_t addr, uint8_t* out, uint64_t size) override {
    return pread(fd_, out, size, static_cast<off_t>(addr)) ==
           static_cast<ssize_t>(size);
  }
  bool Write(uint64_t addr, const uint8_t* data, uint64_t size) override {
    return pwrite(fd_, data, size, static_cast<off_t>(addr)) ==
           static_cast<ssize_t>(size);
  }

 private:
  int fd_;
};

}  // namespace

CoverageRun::CoverageRun(CodePoints points)
    : points_(std::move(points)),
      breakpoints_(Addresses(points_)),
      points_of_line_(points_.lines.size()),
      line_ran_(points_.lines.size()),
      function_ran_(points_.functions.size()) {
  for (size_t i = 0; i < points_.points.size(); ++i)
    for (int32_t line : points_.points[i].lines)
      points_of_line_[line].push_back(i);
}

CoverageRun::~CoverageRun() = default;

CodeMemory* CoverageRun::Memory(pid_t pid) {
  if (memory_) return memory_.get();
  const std::string path = "/proc/" + std::to_string(pid) + "/mem";
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    failure_ = "cannot open " + path + ": " + strerror(errno);
    return nullptr;
  }
  memory_ = std::make_unique<ProcMemory>(fd);
  return memory_.get();
}

Debugger::Decision CoverageRun::OnStop(pid_t pid, int signal) {
  if (signal == 0) {
    if (CodeMemory* memory = Memory(pid)) {
      Status planted = breakpoints_.Plant(*memory);
      if (!planted) failure_ = planted.error();
    }
    return {};
  }
  if (signal == SIGTRAP && TakeTrap(pid)) return {};
  return {Resume::kContinue, signal};
}

// An int3 traps with SI_KERNEL and rip just past it.
bool CoverageRun::TakeTrap(pid_t pid) {
  siginfo_t info{};
  user_regs_struct regs{};
  if (!memory_ || ptrace(PTRACE_GETSIGINFO, pid, nullptr, &info) != 0 ||
      info.si_code != SI_KERNEL ||
      ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0 ||
      !breakpoints_.Hit(*memory_, regs.rip - 1))
    return false;
  regs.rip -= 1;
  if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) return false;
  TakeOutRan(*breakpoints_.IndexOf(regs.rip));
  return true;
}

void CoverageRun::TakeOutRan(size_t i) {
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
      if (all_ran) breakpoints_.TakeOut(*memory_, other);
    }
  }
}

void CoverageRun::Unplant(pid_t pid) {
  if (memory_ && pid != 0) breakpoints_.Unplant(*memory_);
}

Tracefile CoverageRun::Counts() const {
  return Tracefile::OfRun(points_, breakpoints_.hits());
}

}  // namespace yhost
