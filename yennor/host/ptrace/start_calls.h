// The Linux calls the stand-in makes in the image before its first
// instruction (the vDSO's unmapping, the stack window's mapping): queued,
// then run in one go from a stub of code written over the call site,
// which ends in an int3, so that all of them cost the child one stop.
#pragma once

#include <sys/user.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/result.h"
#include "ptrace/traced_child.h"

namespace yhost {

// The stub's code lies within this many bytes from the call site.
constexpr uint64_t kStartStubSpan = 512;

class StartCalls {
 public:
  // Takes each queued call's result, once all have run; a failure ends
  // the run.
  using Check = std::function<Status(int64_t result)>;

  // The child is stopped after execve with `regs`; `mem_fd` is its
  // /proc memory file, which writes through the code's protection.
  StartCalls(TracedChild& child, int mem_fd, const user_regs_struct& regs)
      : child_(child), mem_fd_(mem_fd), regs_(regs) {}

  pid_t pid() const { return child_.pid(); }

  // Queues system call `nr` with `args`; `check` gets Linux's return value
  // (-errno when it refused).
  void Add(uint64_t nr, const std::array<uint64_t, 6>& args, Check check);

  // Runs the queued calls in turn, puts the site's bytes and the registers
  // back, then gives each check its result in order, up to the first that
  // fails.
  Status Run();

 private:
  struct Call {
    uint64_t nr;
    std::array<uint64_t, 6> args;
    Check check;
  };

  std::vector<uint8_t> Stub() const;
  Result<std::vector<int64_t>> RunStub(size_t stub_size);

  TracedChild& child_;
  const int mem_fd_;
  const user_regs_struct regs_;
  std::vector<Call> calls_;
};

}  // namespace yhost
