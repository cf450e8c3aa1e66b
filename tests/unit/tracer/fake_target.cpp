#include "fake_target.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace yhost {
namespace {

// Only a guard against a hang: the signals awaited land in microseconds.
constexpr auto kPatience = std::chrono::seconds(10);

}  // namespace

FakeTarget::FakeTarget() : child_(fork()) {
  if (child_ == 0) {
    for (;;) pause();
  }
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, child_, 0));
}

FakeTarget::~FakeTarget() {
  Kill();
  close(pidfd_);
}

int FakeTarget::State(siginfo_t* info) const {
  *info = {};
  if (waitid(P_PID, child_, info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0)
    return 0;
  return info->si_pid == child_ ? info->si_code : 0;
}

bool FakeTarget::ended() const {
  siginfo_t info;
  const int state = reaped_ ? CLD_KILLED : State(&info);
  return state == CLD_KILLED || state == CLD_EXITED;
}

bool FakeTarget::AwaitDeath() {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!ended() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ended();
}

Result<Stop> FakeTarget::ResumeRaw(Motion) {
  ++resumes;
  if (!stops.empty()) {
    Stop stop = stops.front();
    stops.pop_front();
    return stop;
  }
  const auto until = std::chrono::steady_clock::now() + kPatience;
  siginfo_t info;
  while (std::chrono::steady_clock::now() < until) {
    const int state = State(&info);
    if (state == CLD_STOPPED) {
      Stop stop;
      stop.kind = Stop::Kind::kHalted;
      stop.signal = SIGSTOP;
      return stop;
    }
    if (state == CLD_KILLED || state == CLD_EXITED) return Ending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Fail("the fake's child neither stopped nor died");
}

Stop FakeTarget::Ending() const {
  Stop stop;
  siginfo_t info;
  if (State(&info) == CLD_KILLED) stop.end_signal = info.si_status;
  return stop;
}

void FakeTarget::Kill() {
  if (reaped_) return;
  kill(child_, SIGKILL);
  waitpid(child_, nullptr, 0);
  reaped_ = true;
}

Status FakeTarget::GetRegisters(user_regs_struct* out) {
  if (ended()) return Fail("gone");
  *out = regs;
  return {};
}

Status FakeTarget::SetRegisters(const user_regs_struct& in) {
  regs = in;
  return on_answer && resumes > 0 ? on_answer() : Status{};
}

Result<std::vector<ProcessMapping>> FakeTarget::Mappings() {
  ProcessMapping m;
  m.start = kImageBase;
  m.end = kImageBase + image.size();
  m.read = m.write = m.execute = true;
  return std::vector<ProcessMapping>{m};
}

// Only the image's mapping is there: a read or write stops at its end.
size_t FakeTarget::ReadRaw(uint64_t addr, void* out, size_t size) {
  ++raw_reads;
  if (addr < kImageBase || addr - kImageBase >= image.size()) return 0;
  const size_t done = std::min(size, image.size() - (addr - kImageBase));
  image.copy(static_cast<char*>(out), done, addr - kImageBase);
  return done;
}

size_t FakeTarget::WriteRaw(uint64_t addr, const void* data, size_t size) {
  ++raw_writes;
  if (addr < kImageBase || addr - kImageBase >= image.size()) return 0;
  const size_t done = std::min(size, image.size() - (addr - kImageBase));
  image.replace(addr - kImageBase, done, static_cast<const char*>(data), done);
  return done;
}

}  // namespace yhost
