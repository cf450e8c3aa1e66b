#include "ptrace/backstop_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// SiteCall(nr, a0, a1, a2, a3, a4): the call from a `syscall` of its own,
// which ends at SiteCallEnd.
extern "C" int64_t SiteCall(uint64_t nr, uint64_t a0, uint64_t a1, uint64_t a2,
                            uint64_t a3, uint64_t a4);
extern "C" char SiteCallEnd[];
asm(R"(
  .text
  .globl SiteCall, SiteCallEnd
SiteCall:
  mov %rdi, %rax
  mov %rsi, %rdi
  mov %rdx, %rsi
  mov %rcx, %rdx
  mov %r8, %r10
  mov %r9, %r8
  xor %r9d, %r9d
  syscall
SiteCallEnd:
  ret
)");

namespace yhost {
namespace {

constexpr int kImageFd = 99;
constexpr int kOtherFd = 98;
constexpr int kWindowFd = 97;
constexpr int kFailureStatus = 127;

uint64_t Site() { return reinterpret_cast<uint64_t>(&SiteCall); }
// What the call site's `syscall` ends at, from the site.
uint64_t SiteSyscallEnd() {
  return reinterpret_cast<uint64_t>(SiteCallEnd) - Site();
}

enum class Gate { kLibrary, kSite, kInt80 };

struct Call {
  Gate gate;
  uint64_t nr;
  uint64_t args[5];
};

// A 32-bit call through `int 0x80`, with no arguments.
int64_t Call32(uint64_t nr) {
  int64_t result;
  asm volatile("int $0x80" : "=a"(result) : "a"(nr) : "memory");
  return result;
}

int64_t Make(const Call& c) {
  if (c.gate == Gate::kInt80) return Call32(c.nr);
  if (c.gate == Gate::kSite)
    return SiteCall(c.nr, c.args[0], c.args[1], c.args[2], c.args[3],
                    c.args[4]);
  const long result =
      syscall(c.nr, c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], 0);
  return result == -1 ? -errno : result;
}

// What a call did under the filter: the child leaves it in memory shared
// with the test, as the stand-in's child leaves its errno, and exits with
// its failure status.
enum class Outcome { kFailedWithEnosys, kRan, kNoFilter, kNoAnswer, kKilled };

// Makes `call` in a child with no tracer, under the filter as the image
// runs, with `span` bytes from SiteCall let through.
Outcome OutcomeOfCall(const Call& call, uint64_t span,
                      ForeignCalls foreign = ForeignCalls::kKill) {
  void* shared = mmap(nullptr, sizeof(Outcome), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return Outcome::kNoAnswer;
  volatile Outcome* answer = static_cast<Outcome*>(shared);
  *answer = Outcome::kNoAnswer;
  pid_t pid = fork();
  if (pid == 0) {
    const int window = open("/dev/null", O_RDWR);
    if (window < 0 || dup2(window, kWindowFd) != kWindowFd) _exit(1);
    const BackstopFilter backstop(Site(), span, kWindowFd,
                                  {kImageFd, kFailureStatus}, foreign);
    Outcome outcome = Outcome::kNoFilter;
    if (backstop.Install())
      outcome =
          Make(call) == -ENOSYS ? Outcome::kFailedWithEnosys : Outcome::kRan;
    *answer = outcome;
    // A raw call, as the child's own: the sanitizers' _exit makes calls the
    // filter refuses.
    syscall(SYS_exit_group, kFailureStatus);
    __builtin_trap();
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const Outcome outcome = *answer;
  munmap(shared, sizeof(Outcome));
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
    return Outcome::kKilled;
  return outcome;
}

constexpr uint64_t kPage = 4096;
constexpr uint64_t kAnonymous = MAP_PRIVATE | MAP_ANONYMOUS;
constexpr uint64_t kNoFd = static_cast<uint64_t>(-1);
// What a seccomp call asks, that changes nothing: whether Linux has the
// action.
const uint32_t kAllowAction = SECCOMP_RET_ALLOW;
const uint64_t kAskAction[] = {SECCOMP_GET_ACTION_AVAIL, 0,
                               reinterpret_cast<uint64_t>(&kAllowAction)};

TEST(BackstopFilter, LetsThroughOnlyTheStandInsCallsFromItsSite) {
  const uint64_t span = SiteSyscallEnd() + 1;
  struct Case {
    const char* name;
    Call call;
    uint64_t span;
    bool runs;
  };
  const Case cases[] = {
      {"anonymous mmap at the site",
       {Gate::kSite, SYS_mmap, {0, kPage, PROT_READ, kAnonymous, kNoFd}},
       span,
       true},
      {"mmap of the window at the site",
       {Gate::kSite, SYS_mmap, {0, kPage, PROT_READ, MAP_SHARED, kWindowFd}},
       span,
       true},
      {"munmap at the site", {Gate::kSite, SYS_munmap, {0, kPage}}, span, true},
      {"close at the site", {Gate::kSite, SYS_close, {kWindowFd}}, span, true},
      {"seccomp at the site",
       {Gate::kSite,
        SYS_seccomp,
        {kAskAction[0], kAskAction[1], kAskAction[2]}},
       span,
       true},
      {"seccomp elsewhere",
       {Gate::kLibrary,
        SYS_seccomp,
        {kAskAction[0], kAskAction[1], kAskAction[2]}},
       span,
       false},
      {"anonymous mmap elsewhere",
       {Gate::kLibrary, SYS_mmap, {0, kPage, PROT_READ, kAnonymous, kNoFd}},
       span,
       false},
      {"anonymous mmap a byte past the span",
       {Gate::kSite, SYS_mmap, {0, kPage, PROT_READ, kAnonymous, kNoFd}},
       span - 1,
       false},
      {"mmap of another descriptor at the site",
       {Gate::kSite, SYS_mmap, {0, kPage, PROT_READ, MAP_SHARED, kOtherFd}},
       span,
       false},
      {"x32 mmap at the site",
       {Gate::kSite,
        SYS_mmap | 0x40000000,
        {0, kPage, PROT_READ, kAnonymous, kNoFd}},
       span,
       false},
      {"write at the site", {Gate::kSite, SYS_write, {2, 0, 0}}, span, false},
      {"write elsewhere", {Gate::kLibrary, SYS_write, {2, 0, 0}}, span, false},
      {"getpid elsewhere", {Gate::kLibrary, SYS_getpid, {}}, span, false},
      {"write to a descriptor of the child's",
       {Gate::kLibrary, SYS_write, {kWindowFd, 0, 0}},
       span,
       false},
      {"execveat of another descriptor",
       {Gate::kLibrary, SYS_execveat, {kOtherFd, 0, 0, 0, 0}},
       span,
       false},
      {"exit_group with another status",
       {Gate::kLibrary, SYS_exit_group, {kFailureStatus + 1}},
       span,
       false},
      // The child's exit after a failed execveat ends it before it answers.
      {"exit_group with the failure status",
       {Gate::kLibrary, SYS_exit_group, {kFailureStatus}},
       span,
       true},
  };
  for (const Case& c : cases) {
    const bool ends = c.call.nr == SYS_exit_group && c.runs;
    EXPECT_EQ(OutcomeOfCall(c.call, c.span), ends ? Outcome::kNoAnswer
                                             : c.runs
                                                 ? Outcome::kRan
                                                 : Outcome::kFailedWithEnosys)
        << c.name;
  }
}

// Linux's emulation of the vsyscall entries asks seccomp for their
// 64-bit call numbers; the emulation is tested on an image.
TEST(BackstopFilter, SendsVsyscallCallsToTheTracerAndEnds32BitOnesUnderPtrace) {
  const uint64_t span = SiteSyscallEnd() + 1;
  struct Case {
    const char* name;
    Call call;
    ForeignCalls foreign;
    Outcome outcome;
  };
  // 96 and 201 are gettimeofday and time for a 64-bit call, getpriority
  // and a call of 32-bit Linux's own through `int 0x80`.
  const Case cases[] = {
      {"gettimeofday",
       {Gate::kLibrary, SYS_gettimeofday, {}},
       ForeignCalls::kKill,
       Outcome::kFailedWithEnosys},
      {"time",
       {Gate::kLibrary, SYS_time, {}},
       ForeignCalls::kKill,
       Outcome::kFailedWithEnosys},
      {"getcpu",
       {Gate::kLibrary, SYS_getcpu, {}},
       ForeignCalls::kKill,
       Outcome::kFailedWithEnosys},
      {"32-bit call 96 under ptrace",
       {Gate::kInt80, SYS_gettimeofday, {}},
       ForeignCalls::kKill,
       Outcome::kKilled},
      {"32-bit call 201 under ptrace",
       {Gate::kInt80, SYS_time, {}},
       ForeignCalls::kKill,
       Outcome::kKilled},
      {"32-bit write under ptrace",
       {Gate::kInt80, 4, {}},
       ForeignCalls::kKill,
       Outcome::kKilled},
      {"32-bit call 96 under notify",
       {Gate::kInt80, SYS_gettimeofday, {}},
       ForeignCalls::kTrace,
       Outcome::kFailedWithEnosys},
      {"32-bit call 201 under notify",
       {Gate::kInt80, SYS_time, {}},
       ForeignCalls::kTrace,
       Outcome::kFailedWithEnosys},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OutcomeOfCall(c.call, span, c.foreign), c.outcome) << c.name;
}

}  // namespace
}  // namespace yhost
