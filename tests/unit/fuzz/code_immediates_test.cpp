#include "fuzz/code_immediates.h"

#include <gtest/gtest.h>

namespace yhost::fuzz {
namespace {

struct Encoded {
  const char* what;
  std::vector<uint8_t> code;
  std::vector<uint64_t> immediates;
};

TEST(ComparisonImmediates, ReadsEachFormOfCompareAndConstantLoad) {
  const Encoded cases[] = {
      {"cmpb $0x59, -0x40(%rbp)", {0x80, 0x7d, 0xc0, 0x59}, {0x59}},
      {"cmpb $0xff, (%rax): the byte, not its sign extension",
       {0x80, 0x38, 0xff},
       {0xff}},
      {"cmp $0x40000001, %eax", {0x3d, 0x01, 0x00, 0x00, 0x40}, {0x40000001}},
      {"cmp $-22, %rax: sign-extended",
       {0x48, 0x83, 0xf8, 0xea},
       {0xffffffffffffffea}},
      {"cmpq $0x1234, 0x10(%rsp): SIB and disp8",
       {0x48, 0x81, 0x7c, 0x24, 0x10, 0x34, 0x12, 0x00, 0x00},
       {0x1234}},
      // Read at every offset, the displacement's first byte on is a cmp of
      // eax with 0x100 too: a word the dictionary holds for nothing.
      {"cmpl $0x77, 0x100(%rip): rip-relative",
       {0x83, 0x3d, 0x00, 0x01, 0x00, 0x00, 0x77},
       {0x77, 0x100}},
      {"cmp $'!', %al", {0x3c, 0x21}, {0x21}},
      {"movabs $0xdeadbeefcafe, %rax",
       {0x48, 0xb8, 0xfe, 0xca, 0xef, 0xbe, 0xad, 0xde, 0, 0},
       {0xdeadbeefcafe}},
      {"add $0x59, %eax: not a compare", {0x83, 0xc0, 0x59}, {}},
      {"cmp $1, %eax: 0 and 1 say nothing", {0x83, 0xf8, 0x01}, {}},
      {"cut short", {0x48, 0x81, 0x7c, 0x24}, {}},
  };
  for (const Encoded& c : cases)
    EXPECT_EQ(ComparisonImmediates(c.code), c.immediates) << c.what;
}

TEST(ComparisonImmediates, ListsAValueOnce) {
  const std::vector<uint8_t> code = {0x3c, 0x21, 0x90, 0x3c, 0x21};
  EXPECT_EQ(ComparisonImmediates(code), std::vector<uint64_t>{0x21});
}

}  // namespace
}  // namespace yhost::fuzz
