#include "kernel/fault_injector.h"

#include <gtest/gtest.h>

namespace yhost {
namespace {

constexpr uint64_t kA = 0x30, kB = 0x21;
constexpr uint64_t kErr1 = 0x1000, kErr2 = 0x102;

// The results of a run of calls: 0 for a serviced call, else its error.
std::vector<uint64_t> Results(std::vector<Injection> injections,
                              const std::vector<uint64_t>& calls) {
  FaultInjector injector(std::move(injections));
  std::vector<uint64_t> results;
  for (uint64_t number : calls)
    results.push_back(injector.Next(number).value_or(0));
  return results;
}

TEST(FaultInjectorTest, CountsCallsOfTheNamedNumberFromOne) {
  const struct {
    const char* name;
    std::vector<Injection> injections;
    std::vector<uint64_t> results;  // for the calls A B A A B A
  } cases[] = {
      {"none", {}, {0, 0, 0, 0, 0, 0}},
      {"every A", {{kA, kErr1}}, {kErr1, 0, kErr1, kErr1, 0, kErr1}},
      {"the second A only", {{kA, kErr1, 2, false}}, {0, 0, kErr1, 0, 0, 0}},
      {"from the third A on",
       {{kA, kErr1, 3, true}},
       {0, 0, 0, kErr1, 0, kErr1}},
      {"past the last A", {{kA, kErr1, 5, false}}, {0, 0, 0, 0, 0, 0}},
      {"the second B", {{kB, kErr2, 2, false}}, {0, 0, 0, 0, kErr2, 0}},
      {"both numbers",
       {{kA, kErr1, 1, false}, {kB, kErr2}},
       {kErr1, kErr2, 0, 0, kErr2, 0}},
      // The first given wins where both apply; each still counts its calls.
      {"two for one number",
       {{kA, kErr1, 2, false}, {kA, kErr2, 1, true}},
       {kErr2, 0, kErr1, kErr2, 0, kErr2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Results(c.injections, {kA, kB, kA, kA, kB, kA}), c.results)
        << c.name;
  }
}

}  // namespace
}  // namespace yhost
