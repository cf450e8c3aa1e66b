#include "ptrace/vsyscall_filter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace yhost {
namespace {

int64_t Call64(uint64_t nr) {
  int64_t result;
  asm volatile("syscall" : "=a"(result) : "a"(nr) : "rcx", "r11", "memory");
  return result;
}

int64_t Call32(uint64_t nr) {
  int64_t result;
  asm volatile("int $0x80" : "=a"(result) : "a"(nr) : "memory");
  return result;
}

// Makes one call with the filter installed in a child with no tracer, where
// a call sent to the tracer fails with ENOSYS; the child exits 0 when the
// call returned `expected`, 1 when it returned something else.
int StatusOfFilteredCall(int64_t (*call)(uint64_t), uint64_t nr,
                         int64_t expected) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!FilterVsyscalls()) _exit(2);
    _exit(call(nr) == expected ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(VsyscallFilter, SendsOnlyTheThree64BitCallsAndKills32BitOnes) {
  struct Case {
    const char* name;
    int64_t (*call)(uint64_t);
    uint64_t nr;
    int64_t expected;  // what the call returns, when it returns
    int signal;        // what kills the child instead, or 0
  };
  // 96 and 201 are gettimeofday and time for a 64-bit call, getpriority
  // and a call of 32-bit Linux's own for an `int 0x80`.
  const Case cases[] = {
      {"64-bit gettimeofday", Call64, SYS_gettimeofday, -ENOSYS, 0},
      {"64-bit time", Call64, SYS_time, -ENOSYS, 0},
      {"64-bit getcpu", Call64, SYS_getcpu, -ENOSYS, 0},
      {"64-bit getppid", Call64, SYS_getppid, getpid(), 0},
      {"32-bit call 96", Call32, SYS_gettimeofday, 0, SIGSYS},
      {"32-bit call 201", Call32, SYS_time, 0, SIGSYS},
  };
  for (const Case& c : cases) {
    int status = StatusOfFilteredCall(c.call, c.nr, c.expected);
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
          << c.name << ": status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << c.name << ": status " << status;
    }
  }
}

}  // namespace
}  // namespace yhost
