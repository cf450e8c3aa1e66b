// The image as a Linux child under ptrace: started stopped at its first
// instruction, and never left behind: the destructor kills and reaps it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "ptrace/backstop_filter.h"

namespace yhost {

class ImageFile;

class TracedChild {
 public:
  // Forks and execs `image` as "/dev/fd/99", with the one
  // argument "image", an empty environment and an 8 MiB stack limit,
  // whatever the path's spelling and the tracer's own; of its descriptors only
  // `inherit_fd` (unless -1) stays open in it. `call_site` is where the
  // tracer's calls for the image are run: an address in one of its
  // executable pages. The backstop holds the image from execve on,
  // `foreign` saying what it does with a 32-bit call. Returns the child
  // stopped after execve with the tracer's options set, or the failure
  // saying why not.
  static Result<std::unique_ptr<TracedChild>> Start(
      const ImageFile& image, int inherit_fd, uint64_t call_site,
      ForeignCalls foreign = ForeignCalls::kKill);
  // Takes over `pid`, a child already traced and stopped before its
  // first instruction (a copy forked inside a traced template, which
  // inherited its tracer's options), killed and reaped like any other
  // child; its pidfd is -1 when Linux gave none.
  static std::unique_ptr<TracedChild> Adopt(pid_t pid, uint64_t call_site);
  ~TracedChild();

  TracedChild(const TracedChild&) = delete;
  TracedChild& operator=(const TracedChild&) = delete;

  pid_t pid() const { return pid_; }
  // Names the process itself, not its pid: signals sent through it cannot
  // hit a later process that reuses the pid.
  int pidfd() const { return pidfd_; }
  uint64_t call_site() const { return call_site_; }

  // Resumes with a ptrace request (PTRACE_SYSEMU, PTRACE_SYSCALL), called
  // `name` in the failure when ptrace refuses. A child killed while
  // stopped (ESRCH) is no failure: the wait that follows tells how it
  // ended.
  Status Resume(int request, const char* name);

  // Waits for the next stop or the end: its wait status. Once the child
  // has ended, `ended()` is true and further waits return the same final
  // status.
  Result<int> Wait();
  // The same without waiting: nullopt while the child neither stopped nor
  // ended.
  Result<std::optional<int>> Poll();
  bool ended() const { return ended_; }
  int final_status() const { return final_status_; }

  // Kills the child and reaps it; does nothing once it has ended.
  void Kill();

  // A SIGSTOP that came while the tracer drove the child for a call of its
  // own is held back until the call is done; the tracer then takes it, to
  // act on it as on a stop of the image's own.
  void HoldStop() { stop_held_ = true; }
  bool TakeHeldStop() { return std::exchange(stop_held_, false); }

  // Resumes the child with `request` (see Resume) in a call the tracer
  // makes in it, and waits for the call's next stop: a SIGSTOP on the way
  // is held (see HoldStop), and the stop of a filter that hands calls from
  // the call site to the tracer (SECCOMP_RET_TRACE) is resumed past, after
  // which the call runs. The wait status of that next stop.
  Result<int> ResumeOwnCall(int request, const char* name);

 private:
  Result<std::optional<int>> WaitWith(int flags);

  TracedChild(pid_t pid, int pidfd, uint64_t call_site)
      : pid_(pid), pidfd_(pidfd), call_site_(call_site) {}

  pid_t pid_;
  int pidfd_;
  uint64_t call_site_;
  bool ended_ = false;
  int final_status_ = 0;
  bool stop_held_ = false;
};

}  // namespace yhost
