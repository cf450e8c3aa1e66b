#include "debug/dwarf_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "address_sanitizer.h"

namespace yhost {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Leaves the calling process `headroom` bytes of address space beyond
// what it has mapped now.
bool LimitAddressSpace(size_t headroom) {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return false;
  unsigned long pages = 0;
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + headroom;
  const rlimit bound{limit, limit};
  return read && setrlimit(RLIMIT_AS, &bound) == 0;
}

struct Ending {
  int status = -1;
  std::string err;
};

// Runs `body` in a child with its standard error on a pipe: how it ended
// and what it wrote there.
template <typename Body>
Ending InChild(Body body) {
  Ending ending;
  int err[2];
  if (pipe(err) != 0) return ending;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    _exit(body());
  }
  close(err[1]);
  char buffer[256];
  ssize_t got;
  while ((got = read(err[0], buffer, sizeof(buffer))) > 0)
    ending.err.append(buffer, got);
  close(err[0]);
  waitpid(pid, &ending.status, 0);
  return ending;
}

// A block Linux refuses for want of address space: within a cushion's
// scope it is given the cushion and succeeds, and once the cushion is
// gone the next refusal ends the process as the stand-in's failure.
TEST(DwarfMemory, ARefusedAllocationTakesTheCushionThenEndsTheStandIn) {
  if (UnderAddressSanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  const Ending ending = InChild([] {
    DwarfMemory cushion;
    if (!LimitAddressSpace(kMiB)) return 10;
    void* volatile within = malloc(3 * kMiB);
    if (within == nullptr) return 11;
    void* volatile beyond = malloc(8 * kMiB);
    (void)beyond;
    return 12;
  });
  EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 4)
      << "status " << ending.status << ": " << ending.err;
  EXPECT_EQ(ending.err, "yennor-run: failed: out of memory\n");
}

// Outside a cushion's scope a refusal is the null pointer, as ever (the
// stand-in's own code turns it into bad_alloc).
TEST(DwarfMemory, OutsideItsScopeARefusalIsANullPointer) {
  if (UnderAddressSanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  const Ending ending = InChild([] {
    { DwarfMemory cushion; }
    if (!LimitAddressSpace(kMiB)) return 10;
    void* volatile beyond = malloc(8 * kMiB);
    return beyond == nullptr ? 0 : 11;
  });
  EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 0)
      << "status " << ending.status << ": " << ending.err;
}

}  // namespace
}  // namespace yhost
