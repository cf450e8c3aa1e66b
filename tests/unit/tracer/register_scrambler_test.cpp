#include "tracer/register_scrambler.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

namespace yhost {
namespace {

using Reg = unsigned long long user_regs_struct::*;

constexpr Reg kGeneral[] = {
    &user_regs_struct::rax, &user_regs_struct::rbx, &user_regs_struct::rcx,
    &user_regs_struct::rdx, &user_regs_struct::rsi, &user_regs_struct::rdi,
    &user_regs_struct::rbp, &user_regs_struct::rsp, &user_regs_struct::r8,
    &user_regs_struct::r9,  &user_regs_struct::r10, &user_regs_struct::r11,
    &user_regs_struct::r12, &user_regs_struct::r13, &user_regs_struct::r14,
    &user_regs_struct::r15};

// CF PF AF ZF SF OF, and DF.
constexpr unsigned long long kStatusFlags = 0x8d5, kDirectionFlag = 0x400;

// Every field a distinct value, the flags with IF, the reserved bit 1 and
// DF set, as an image might leave them.
user_regs_struct Marked() {
  user_regs_struct regs{};
  unsigned long long value = 0x1000;
  for (Reg reg : kGeneral) regs.*reg = ++value;
  regs.rip = 0x201000;
  regs.eflags = 0x202 | kDirectionFlag;
  regs.cs = 0x33;
  regs.fs_base = 0x7000;
  return regs;
}

bool Kept(Reg reg, std::initializer_list<Reg> kept) {
  for (Reg k : kept)
    if (k == reg) return true;
  return false;
}

// The registers outside `kept` hold non-zero values, all different from
// each other and from `before`; those in `kept` and the rest of the state
// are as they were.
void ExpectScrambledExcept(const user_regs_struct& before,
                           const user_regs_struct& after,
                           std::initializer_list<Reg> kept) {
  std::set<unsigned long long> seen;
  for (Reg reg : kGeneral) {
    if (Kept(reg, kept)) {
      EXPECT_EQ(after.*reg, before.*reg);
      continue;
    }
    EXPECT_NE(after.*reg, 0u);
    EXPECT_NE(after.*reg, before.*reg);
    EXPECT_TRUE(seen.insert(after.*reg).second) << after.*reg;
  }
  EXPECT_EQ(after.rip, before.rip);
  EXPECT_EQ(after.cs, before.cs);
  EXPECT_EQ(after.fs_base, before.fs_base);
}

TEST(RegisterScrambler, EntryFillsAllButRdiAndRsp) {
  RegisterScrambler scrambler;
  const user_regs_struct before = Marked();
  user_regs_struct regs = before;
  scrambler.AtEntry(regs);
  ExpectScrambledExcept(before, regs,
                        {&user_regs_struct::rdi, &user_regs_struct::rsp});
  EXPECT_EQ(regs.eflags, before.eflags);
}

TEST(RegisterScrambler, ACallKeepsOnlyRaxRspAndRbp) {
  RegisterScrambler scrambler;
  const user_regs_struct before = Marked();
  user_regs_struct regs = before;
  scrambler.AfterCall(regs);
  ExpectScrambledExcept(
      before, regs,
      {&user_regs_struct::rax, &user_regs_struct::rsp, &user_regs_struct::rbp});
  // DF clear; IF and the reserved bit as the kernel demands.
  EXPECT_EQ(regs.eflags & ~kStatusFlags, 0x202u);
}

// Over many calls the status flags take many values, and no register ever
// gets a pattern an earlier call gave.
TEST(RegisterScrambler, EachCallGivesFreshPatterns) {
  RegisterScrambler scrambler;
  std::set<unsigned long long> patterns, flags;
  for (int call = 0; call < 1000; ++call) {
    user_regs_struct regs = Marked();
    scrambler.AfterCall(regs);
    for (Reg reg : {&user_regs_struct::rbx, &user_regs_struct::rdi,
                    &user_regs_struct::r15})
      EXPECT_TRUE(patterns.insert(regs.*reg).second);
    flags.insert(regs.eflags & kStatusFlags);
  }
  EXPECT_EQ(flags.size(), 64u);
}

TEST(RegisterScrambler, TheSameOnEveryRun) {
  RegisterScrambler first, second;
  user_regs_struct a = Marked(), b = Marked();
  first.AtEntry(a);
  second.AtEntry(b);
  for (int call = 0; call < 3; ++call) {
    first.AfterCall(a);
    second.AfterCall(b);
  }
  for (Reg reg : kGeneral) EXPECT_EQ(a.*reg, b.*reg);
  EXPECT_EQ(a.eflags, b.eflags);
}

}  // namespace
}  // namespace yhost
