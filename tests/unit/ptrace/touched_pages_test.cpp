// The pages of this process's own memory that pagemap shows touched.
#include "ptrace/touched_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace yhost {
namespace {

constexpr size_t kPages = 16;
constexpr uint64_t kPage = 4096;

// This process's mapping that holds `addr`.
ProcessMapping MappingAt(void* addr) {
  const auto start = reinterpret_cast<uint64_t>(addr);
  Result<std::vector<ProcessMapping>> maps = ReadProcessMaps(getpid());
  for (const ProcessMapping& m : maps ? *maps : std::vector<ProcessMapping>{})
    if (m.start <= start && start < m.end) return m;
  ADD_FAILURE() << "no mapping at " << addr;
  return {};
}

// Private anonymous memory is touched where it was written or read (a read
// maps Linux's zero page) and again untouched once given back.
TEST(TouchedPages, FindsThePagesOfAnonymousMemoryTheProcessTouched) {
  void* memory = mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  volatile char* bytes = static_cast<volatile char*>(memory);
  bytes[2 * kPage] = 1;
  bytes[9 * kPage + 100] = 1;
  bytes[15 * kPage + kPage - 1] = 1;
  static_cast<void>(bytes[5 * kPage]);
  ASSERT_EQ(
      madvise(static_cast<char*>(memory) + 15 * kPage, kPage, MADV_DONTNEED),
      0);
  const ProcessMapping m = MappingAt(memory);
  std::vector<bool> expected(kPages, false);
  expected[2] = expected[5] = expected[9] = true;
  const auto start = reinterpret_cast<uint64_t>(memory);
  EXPECT_EQ(TouchedPages(getpid()).Touched(m, start, kPages), expected);
  // From a page inside, as the core writer asks for a piece at a time.
  EXPECT_EQ(TouchedPages(getpid()).Touched(m, start + 9 * kPage, 2),
            (std::vector<bool>{true, false}));
  munmap(memory, kPages * kPage);
}

// Memory that may hold bytes Linux has not mapped in, and a process whose
// list cannot be read: every page counts.
TEST(TouchedPages, CountsEveryPageWhereItCannotTell) {
  void* shared = mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(ftruncate(fileno(file), kPages * kPage), 0);
  void* mapped =
      mmap(nullptr, kPages * kPage, PROT_READ, MAP_PRIVATE, fileno(file), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const std::vector<bool> all(kPages, true);
  for (void* memory : {shared, mapped}) {
    const ProcessMapping m = MappingAt(memory);
    EXPECT_EQ(TouchedPages(getpid()).Touched(
                  m, reinterpret_cast<uint64_t>(memory), kPages),
              all)
        << m.name;
  }
  ProcessMapping anonymous = MappingAt(shared);
  anonymous.shared = false;
  EXPECT_EQ(TouchedPages(INT_MAX).Touched(
                anonymous, reinterpret_cast<uint64_t>(shared), kPages),
            all);
  munmap(shared, kPages * kPage);
  munmap(mapped, kPages * kPage);
  std::fclose(file);
}

}  // namespace
}  // namespace yhost
