#include "tracer/register_scrambler.h"

#include <initializer_list>

namespace yhost {
namespace {

// CF, PF, AF, ZF, SF and OF: what the image may not expect to survive.
constexpr uint64_t kStatusFlags = 0x8d5;
constexpr uint64_t kDirectionFlag = 0x400;

}  // namespace

// A counter through a bijective mix (splitmix64): distinct counters give
// distinct patterns, and the one that mixes to zero is skipped.
uint64_t RegisterScrambler::Next() {
  uint64_t z;
  do {
    z = state_ += 0x9e3779b97f4a7c15;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    z ^= z >> 31;
  } while (z == 0);
  return z;
}

void RegisterScrambler::AtEntry(user_regs_struct& regs) {
  for (unsigned long long* reg :
       {&regs.rax, &regs.rbx, &regs.rcx, &regs.rdx, &regs.rsi, &regs.rbp,
        &regs.r8, &regs.r9, &regs.r10, &regs.r11, &regs.r12, &regs.r13,
        &regs.r14, &regs.r15})
    *reg = Next();
}

void RegisterScrambler::AfterCall(user_regs_struct& regs) {
  for (unsigned long long* reg :
       {&regs.rbx, &regs.rcx, &regs.rdx, &regs.rsi, &regs.rdi, &regs.r8,
        &regs.r9, &regs.r10, &regs.r11, &regs.r12, &regs.r13, &regs.r14,
        &regs.r15})
    *reg = Next();
  regs.eflags = (regs.eflags & ~(kStatusFlags | kDirectionFlag)) |
                (Next() & kStatusFlags);
}

}  // namespace yhost
