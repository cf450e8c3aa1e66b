// Where the image stood when a run stopped or ended abnormally: its
// registers and its symbolised call chain.
#pragma once

#include <sys/user.h>

#include <cstdint>
#include <string>
#include <vector>

namespace yhost {

// One frame of the call chain; an inlined call is a frame of its own at
// the same address.
struct StopFrame {
  uint64_t pc;           // the frame's instruction (a return address
                         // for outer frames)
  std::string symbol;    // "name+0xoff" from the symbol table, or empty
  std::string function;  // as DWARF names it, or empty
  std::string file;      // empty when DWARF has no line for it
  uint32_t line = 0;
  bool inlined = false;
};

struct StopReport {
  user_regs_struct regs;
  std::vector<StopFrame> frames;  // innermost first
};

// "file:line", "symbol" or the bare address: the best a frame can say.
std::string FrameWhere(const StopFrame& frame);

// The lines the closing report prints before the closing line: the
// backtrace, then the general registers, four to a line.
std::vector<std::string> StopLines(const StopReport& report);

// The general registers by name, in the order gdb shows them.
struct NamedRegister {
  const char* name;
  uint64_t value;
};
std::vector<NamedRegister> GeneralRegisters(const user_regs_struct& regs);

}  // namespace yhost
