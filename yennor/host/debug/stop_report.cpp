#include "debug/stop_report.h"

#include <cstdio>

#include "text/hex.h"

namespace yhost {
namespace {

std::string Padded(const NamedRegister& reg) {
  char text[40];
  std::snprintf(text, sizeof(text), "%-6s 0x%016llx", reg.name,
                static_cast<unsigned long long>(reg.value));
  return text;
}

std::string FrameLine(size_t index, const StopFrame& frame) {
  std::string text = "  #" + std::to_string(index) + " " + Hex(frame.pc) + " ";
  text += frame.symbol.empty() ? "??" : frame.symbol;
  if (frame.inlined) text += " [inlined " + frame.function + "]";
  if (!frame.file.empty())
    text += " at " + frame.file + ":" + std::to_string(frame.line);
  return text;
}

}  // namespace

std::string FrameWhere(const StopFrame& frame) {
  if (!frame.file.empty()) return frame.file + ":" + std::to_string(frame.line);
  if (!frame.symbol.empty()) return frame.symbol;
  return Hex(frame.pc);
}

std::vector<NamedRegister> GeneralRegisters(const user_regs_struct& r) {
  return {{"rax", r.rax},        {"rbx", r.rbx}, {"rcx", r.rcx},
          {"rdx", r.rdx},        {"rsi", r.rsi}, {"rdi", r.rdi},
          {"rbp", r.rbp},        {"rsp", r.rsp}, {"r8", r.r8},
          {"r9", r.r9},          {"r10", r.r10}, {"r11", r.r11},
          {"r12", r.r12},        {"r13", r.r13}, {"r14", r.r14},
          {"r15", r.r15},        {"rip", r.rip}, {"eflags", r.eflags},
          {"cs", r.cs},          {"ss", r.ss},   {"fs_base", r.fs_base},
          {"gs_base", r.gs_base}};
}

std::vector<std::string> StopLines(const StopReport& report) {
  std::vector<std::string> lines{"backtrace:"};
  for (size_t i = 0; i < report.frames.size(); ++i)
    lines.push_back(FrameLine(i, report.frames[i]));
  lines.push_back("registers:");
  std::vector<NamedRegister> regs = GeneralRegisters(report.regs);
  for (size_t i = 0; i < regs.size(); i += 4) {
    std::string line = " ";
    for (size_t j = i; j < regs.size() && j < i + 4; ++j)
      line += " " + Padded(regs[j]);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace yhost
