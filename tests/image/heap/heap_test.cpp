// The heap, the allocation operators and String's use of them, run in the
// probe image under the stand-in kernel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image_runner.h"
#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost {
namespace {

constexpr uint64_t kInitSelfVmas = 0x40000001;
constexpr uint64_t kExhausted = 0xBEEF;
constexpr uint64_t kArena = 0x10000;

// Steps of the probe's script: see probes/heap.cpp.
uint64_t Malloc(uint64_t size) { return ('m' << 24) | size; }
uint64_t New(uint64_t size) { return ('n' << 24) | size; }
uint64_t NewArray(uint64_t size) { return ('a' << 24) | size; }
uint64_t MakeString(uint64_t length) { return ('s' << 24) | length; }
uint64_t Delete(uint64_t form) { return ('d' << 24) | form; }

struct ProbeRun {
  RunResult result;
  std::vector<uint64_t> blocks;  // the addresses the probe reported

  bool Exited(uint64_t status) const {
    return result.outcome.kind == RunOutcome::Kind::kExited &&
           result.outcome.status == status;
  }
  int Calls(uint64_t number) const {
    int count = 0;
    for (const CallSummary& call : result.calls) {
      count += call.number == number ? 1 : 0;
    }
    return count;
  }
};

// Runs the probe on `steps`, after the address-space message unless
// `vmas_first` is false, with the calls `injections` name failing.
ProbeRun RunProbe(const std::vector<uint64_t>& steps, bool vmas_first = true,
                  std::vector<Injection> injections = {}) {
  std::vector<uint64_t> types;
  if (vmas_first) {
    types.push_back(kInitSelfVmas);
  }
  types.insert(types.end(), steps.begin(), steps.end());
  ProbeRun run;
  run.result =
      testing::RunImageAt(IMAGE_PROBE_HEAP, testing::MessagesOfTypes(types),
                          testing::TestOptions(), std::move(injections));
  for (const std::string& line : run.result.lines) {
    run.blocks.push_back(std::stoull(line, nullptr, 16));
  }
  return run;
}

// Offsets of the reported blocks from the first one.
std::vector<uint64_t> Offsets(const ProbeRun& run) {
  std::vector<uint64_t> offsets;
  for (uint64_t block : run.blocks) {
    offsets.push_back(block - run.blocks.front());
  }
  return offsets;
}

TEST(HeapTest, FirstBlockIsTheArenaStartAndBlocksArePacked) {
  ProbeRun run = RunProbe({Malloc(32), Malloc(1), Malloc(1)});
  ASSERT_TRUE(run.Exited(0)) << Describe(run.result.outcome);
  ASSERT_EQ(run.blocks.size(), 3u);
  // The kernel maps the arena at a page of its choosing.
  EXPECT_NE(run.blocks[0], 0u);
  EXPECT_EQ(run.blocks[0] % 4096, 0u);
  EXPECT_EQ(Offsets(run), (std::vector<uint64_t>{0, 32, 33}));
}

TEST(HeapTest, EveryAllocationFormAdvancesBySizeAlone) {
  struct Case {
    const char* name;
    std::vector<uint64_t> steps;
    std::vector<uint64_t> offsets;
  } cases[] = {
      {"malloc(0) consumes nothing",
       {Malloc(0), Malloc(5), Malloc(0), Malloc(0), Malloc(3)},
       {0, 0, 5, 5, 5}},
      {"new and new[] are malloc",
       {New(3), NewArray(7), New(0), Malloc(1)},
       {0, 3, 10, 10}},
      {"a String takes its length and a NUL",
       {MakeString(0), MakeString(1), MakeString(5), MakeString(256),
        Malloc(0)},
       {0, 1, 3, 9, 266}},
      {"deletes give nothing back",
       {Malloc(8), Delete(0), Malloc(8), Delete(1), Malloc(8), Delete(2),
        Malloc(8), Delete(3), Malloc(8)},
       {0, 8, 16, 24, 32}},
      {"deletes of null do nothing",
       {Malloc(8), Delete(4), Delete(5), Delete(6), Delete(7), Malloc(8)},
       {0, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRun run = RunProbe(c.steps);
    ASSERT_TRUE(run.Exited(0)) << Describe(run.result.outcome);
    EXPECT_EQ(Offsets(run), c.offsets);
  }
}

TEST(HeapTest, RequestsMustStayBelowTheArenaEnd) {
  struct Case {
    const char* name;
    uint64_t status;
    size_t blocks;  // handed out before the end
    std::vector<uint64_t> steps;
  } cases[] = {
      {"one short in one block", 0, 1, {Malloc(kArena - 1)}},
      {"one short in three", 0, 3, {Malloc(65000), New(500), NewArray(35)}},
      {"malloc(0) at the last byte", 0, 2, {Malloc(kArena - 1), Malloc(0)}},
      {"one byte more", kExhausted, 2, {Malloc(65000), Malloc(535), Malloc(1)}},
      {"one more through new", kExhausted, 1, {Malloc(kArena - 1), New(1)}},
      {"a first block of the arena", kExhausted, 0, {Malloc(kArena)}},
      {"a String past the end", kExhausted, 1, {Malloc(65530), MakeString(5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRun run = RunProbe(c.steps);
    EXPECT_TRUE(run.Exited(c.status)) << Describe(run.result.outcome);
    EXPECT_EQ(run.blocks.size(), c.blocks);
  }
}

TEST(HeapTest, ArenaIsMadeOnceOnFirstUse) {
  std::vector<uint64_t> many;
  for (int i = 0; i < 10; i++) {
    many.push_back(Malloc(i));
    many.push_back(New(1));
    many.push_back(MakeString(i));
  }
  struct Case {
    const char* name;
    std::vector<uint64_t> steps;
    int arenas;
  } cases[] = {
      {"no allocation", {}, 0},
      {"one allocation", {Malloc(1)}, 1},
      {"many allocations", many, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRun run = RunProbe(c.steps);
    ASSERT_TRUE(run.Exited(0)) << Describe(run.result.outcome);
    EXPECT_EQ(run.Calls(kYennorMemoryObjectCreate), c.arenas);
    EXPECT_EQ(run.Calls(kYennorAddressSpaceMap), c.arenas);
  }
}

TEST(HeapTest, MallocBeforeTheAddressSpaceIsKnownEndsWithTheMapError) {
  ProbeRun run = RunProbe({Malloc(8)}, /*vmas_first=*/false);
  EXPECT_TRUE(run.Exited(vrnl::CAP_NOT_FOUND)) << Describe(run.result.outcome);
  EXPECT_TRUE(run.blocks.empty());
  // The memory object is made; mapping it with handle 0 is what fails.
  EXPECT_EQ(run.Calls(kYennorMemoryObjectCreate), 1);
  ASSERT_EQ(run.Calls(kYennorAddressSpaceMap), 1);
  for (const CallSummary& call : run.result.calls) {
    if (call.number == kYennorAddressSpaceMap) {
      EXPECT_EQ(call.result, vrnl::CAP_NOT_FOUND);
    }
  }
}

// The kernel refusing the arena's memory object or its mapping ends the
// image with that refusal as its status, before any block is handed out.
TEST(HeapTest, ArenaFailuresEndTheImageWithTheKernelsError) {
  const struct {
    const char* name;
    Injection injection;
    int maps;  // map calls made
  } cases[] = {
      {"create fails", {kYennorMemoryObjectCreate, vrnl::EXHAUSTED}, 0},
      {"map fails", {kYennorAddressSpaceMap, vrnl::INVALID_ARGUMENT}, 1},
      {"map fails with a capability error",
       {kYennorAddressSpaceMap, vrnl::CAP_PERMISSION_DENIED, 1, false},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRun run = RunProbe({Malloc(8), Malloc(8)}, true, {c.injection});
    EXPECT_TRUE(run.Exited(c.injection.error)) << Describe(run.result.outcome);
    EXPECT_TRUE(run.blocks.empty());
    EXPECT_EQ(run.Calls(kYennorMemoryObjectCreate), 1);
    EXPECT_EQ(run.Calls(kYennorAddressSpaceMap), c.maps);
  }
}

// An injection that applies to a later call leaves the earlier ones alone:
// the arena is made by the first call and never asked for again.
TEST(HeapTest, InjectionAtALaterCallLeavesTheArenaAlone) {
  ProbeRun run = RunProbe({Malloc(8), Malloc(8)}, true,
                          {{kYennorMemoryObjectCreate, vrnl::EXHAUSTED, 2}});
  EXPECT_TRUE(run.Exited(0)) << Describe(run.result.outcome);
  EXPECT_EQ(run.blocks.size(), 2u);
}

}  // namespace
}  // namespace yhost
