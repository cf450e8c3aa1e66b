// The Linux calls the stand-in makes in the image before its first
// instruction (the vDSO's unmapping, the stack window's mapping), run from
// the call site, which holds a `syscall` for all of them at once. Stopped
// outside any call, the child single-steps over the instruction: one stop
// a call, where a traced call costs two.
#pragma once

#include <sys/user.h>

#include <array>
#include <cstdint>

#include "base/result.h"
#include "ptrace/traced_child.h"

namespace yhost {

class StartCalls {
 public:
  // `regs` are the child's registers, stopped after execve.
  StartCalls(TracedChild& child, const user_regs_struct& regs)
      : child_(child), regs_(regs) {}
  // Puts the site's bytes back, should Finish not have come.
  ~StartCalls();

  StartCalls(const StartCalls&) = delete;
  StartCalls& operator=(const StartCalls&) = delete;

  pid_t pid() const { return child_.pid(); }

  // Runs system call `nr` with `args` in the child: Linux's return value
  // (-errno when it refused), or a failure when the child could not be
  // driven, which must end the run.
  Result<int64_t> Run(uint64_t nr, const std::array<uint64_t, 6>& args);

  // Puts the site's bytes and the registers back, as they were before the
  // first call.
  Status Finish();

 private:
  Status PatchSite();
  Result<int64_t> StepOver();

  TracedChild& child_;
  const user_regs_struct regs_;
  // The site's word before the `syscall` went in, once it has.
  bool patched_ = false;
  uint64_t word_ = 0;
};

}  // namespace yhost
