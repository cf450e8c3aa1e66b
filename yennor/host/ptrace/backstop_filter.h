// The backstop: should the image ever run with no tracer, none of its
// system calls reaches Linux. A dying tracer's tracees are detached before
// (PTRACE_O_EXITKILL) or after (the death signal) their SIGKILL is sent,
// and a signal is taken only on the way back to user mode: an image
// running on another CPU can enter a call in between, which then meets
// no PTRACE_SYSEMU. Every call is sent to the tracer instead; with none,
// Linux fails it with ENOSYS without running it. Under PTRACE_SYSEMU the
// image's calls are skipped before seccomp is asked, so a traced run
// never meets the filter; the calls the stand-in makes in the image
// (StartCalls, InjectSyscall) pass it, and so do the child's own last
// ones before the image. Linux's emulation of a vsyscall entry makes no
// system call for PTRACE_SYSEMU to stop, but asks seccomp first: the
// filter stops each use for the tracer before Linux acts on it.
#pragma once

#include <linux/filter.h>

#include <cstdint>

namespace yhost {

// The calls the child makes between installing the filter and the image:
// the execveat of the image's descriptor, and should that fail, the exit
// with `failure_status` (its errno is left in the memory the vforked child
// shares with the tracer). The descriptor closes as the image is executed,
// and the image can open none: in the image those calls fail, or end it,
// and whatever an execveat with a path of its own ran would be held by the
// filter too.
struct ChildCalls {
  int image_fd;
  int failure_status;
};

// What a call from 32-bit code or through `int 0x80` (another arch) meets.
// Under PTRACE_SYSEMU only one made untraced meets the filter, and it ends
// the image with SIGSYS; the notify backend's calls all meet it, and such a
// call goes to the tracer, which reports the foreign gate.
enum class ForeignCalls { kKill, kTrace };

class BackstopFilter {
 public:
  // Lets through `child`'s calls, and mmap, munmap, close, clone and
  // seccomp (the notify backend's filter) made from a `syscall` within
  // `span` bytes of `call_site`, of mmaps only the anonymous ones and those
  // of `window_fd` (-1: none): a hostile image that jumps there untraced
  // changes no more than its own memory, or its own filters, before it
  // dies.
  BackstopFilter(uint64_t call_site, uint64_t span, int window_fd,
                 const ChildCalls& child, ForeignCalls foreign);

  // Sets no_new_privs and installs the filter in the calling process, for
  // all it will execute; false with errno set on failure.
  // Async-signal-safe: for the forked child.
  bool Install() const;

 private:
  static constexpr int kLength = 27;
  sock_filter program_[kLength];
};

}  // namespace yhost
