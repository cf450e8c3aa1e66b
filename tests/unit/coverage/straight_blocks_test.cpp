// A function's code split into straight-line blocks, on hand-made bytes.
#include "coverage/straight_blocks.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace yhost {
namespace {

constexpr uint64_t kBase = 0x1000;

using Blocks = std::vector<std::pair<uint64_t, uint64_t>>;

struct Case {
  const char* what;
  std::vector<uint8_t> code;
  std::vector<uint64_t> lines;
  std::vector<uint64_t> entries;
  std::optional<Blocks> blocks;  // nullopt: not split
};

TEST(StraightBlocks, SplitsAtBranchesAndTheirTargets) {
  const Case kCases[] = {
      {"a jump into the middle starts a block at its target",
       {0x31, 0xc0, 0x74, 0x02, 0xff, 0xc0, 0xff, 0xc0, 0xc3},
       {0x1000, 0x1002, 0x1004, 0x1006, 0x1008},
       {},
       Blocks{{0x1000, 0x1004}, {0x1004, 0x1006}, {0x1006, 0x1009}}},
      {"a call in the middle ends its block",
       {0x90, 0xe8, 0xfa, 0x0f, 0x00, 0x00, 0x90, 0xc3},
       {0x1000, 0x1001, 0x1006, 0x1007},
       {},
       Blocks{{0x1000, 0x1006}, {0x1006, 0x1008}}},
      {"a kernel call and ud2 end theirs",
       {0x90, 0x0f, 0x05, 0x90, 0x0f, 0x0b, 0x90},
       {0x1000, 0x1001, 0x1003, 0x1006},
       {},
       Blocks{{0x1000, 0x1003}, {0x1003, 0x1006}, {0x1006, 0x1007}}},
      {"loop and jrcxz end theirs and start one at their target",
       {0x90, 0x90, 0xe2, 0xfd, 0x90, 0x90, 0xe3, 0xfd, 0x90},
       {0x1000, 0x1001, 0x1002, 0x1004, 0x1005, 0x1006, 0x1008},
       {},
       Blocks{{0x1000, 0x1001},
              {0x1001, 0x1004},
              {0x1004, 0x1005},
              {0x1005, 0x1008},
              {0x1008, 0x1009}}},
      {"code entered from elsewhere starts a block",
       {0x90, 0x90, 0x90, 0x90},
       {0x1000, 0x1001, 0x1002, 0x1003},
       {0x1002, 0x5000},
       Blocks{{0x1000, 0x1002}, {0x1002, 0x1004}}},
      {"a rep-prefixed instruction starts a block",
       {0x90, 0xf3, 0xaa, 0x90},
       {0x1000, 0x1001, 0x1003},
       {},
       Blocks{{0x1000, 0x1001}, {0x1001, 0x1004}}},
      {"an indirect jump leaves the function unsplit",
       {0x90, 0xff, 0xe0, 0x90},
       {0x1000, 0x1001},
       {},
       std::nullopt},
      {"a line inside an instruction leaves it unsplit",
       {0x90, 0xe8, 0xfa, 0x0f, 0x00, 0x00, 0xc3},
       {0x1000, 0x1002},
       {},
       std::nullopt},
      {"bytes that do not decode leave it unsplit",
       {0x90, 0x06, 0x90},
       {0x1000},
       {},
       std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::optional<std::vector<CodeBlock>> split =
        SplitFunction(c.code, kBase, c.lines, c.entries);
    ASSERT_EQ(split.has_value(), c.blocks.has_value());
    if (!split) continue;
    Blocks got;
    for (const CodeBlock& b : *split) got.push_back({b.start, b.end});
    EXPECT_EQ(got, *c.blocks);
  }
}

struct DirectionsCase {
  const char* what;
  std::vector<uint8_t> code;
  std::vector<uint64_t> lines;
  std::optional<std::vector<uint64_t>> directions;  // nullopt: not read
};

TEST(BranchDirections, BothWaysOfEachConditionalBranch) {
  const DirectionsCase kCases[] = {
      {"je: where it jumps and where it falls through",
       {0x31, 0xc0, 0x74, 0x02, 0xff, 0xc0, 0xff, 0xc0, 0xc3},
       {0x1000},
       std::vector<uint64_t>{0x1004, 0x1006}},
      {"jmp and call have one way on: none",
       {0xeb, 0x00, 0xe8, 0xf9, 0xff, 0xff, 0xff, 0xc3},
       {0x1000},
       std::vector<uint64_t>{}},
      {"loop and jrcxz are conditional",
       {0x90, 0x90, 0xe2, 0xfd, 0x90, 0x90, 0xe3, 0xfd, 0x90},
       {0x1000},
       std::vector<uint64_t>{0x1001, 0x1004, 0x1005, 0x1008}},
      {"a way out of the function, or into no instruction, is left out",
       {0x74, 0x10, 0x74, 0xfd, 0x90, 0x74, 0xf9},
       {0x1000},
       std::vector<uint64_t>{0x1000, 0x1002, 0x1004}},
      {"an indirect jump leaves the function without directions",
       {0x74, 0x00, 0xff, 0xe0},
       {0x1000},
       std::nullopt},
      {"as does a line inside an instruction",
       {0x74, 0x00, 0x90},
       {0x1001},
       std::nullopt},
  };
  for (const DirectionsCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FunctionBranchDirections(c.code, kBase, c.lines), c.directions);
  }
}

}  // namespace
}  // namespace yhost
