#include "disassembly.h"

#include <cstdio>

namespace ybench {
namespace {

// "  201281:      \tsyscall" -> "syscall"; empty for a line that is not
// an instruction.
std::string Mnemonic(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos || line.empty() || line[0] != ' ') return "";
  size_t tab = line.find('\t', colon);
  if (tab == std::string::npos) return "";
  size_t end = line.find_first_of("\t \n", tab + 1);
  return line.substr(tab + 1, end == std::string::npos ? end : end - tab - 1);
}

}  // namespace

Disassembly Disassemble(const std::string& path) {
  Disassembly result;
  std::string command =
      "llvm-objdump --disassemble --no-show-raw-insn '" + path + "' 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (!out) {
    result.error = "cannot run llvm-objdump";
    return result;
  }
  char line[4096];
  bool in_gate = false, gate_done = false;
  while (std::fgets(line, sizeof(line), out)) {
    std::string text(line);
    // "0000000000201278 <SysCall1>:" starts a symbol's instructions.
    if (text.find(">:") != std::string::npos && text[0] != ' ') {
      in_gate = text.find("<SysCall1>:") != std::string::npos;
      continue;
    }
    std::string mnemonic = Mnemonic(text);
    if (mnemonic.empty()) continue;
    if (mnemonic == "syscall") ++result.syscalls;
    if (in_gate && !gate_done) {
      ++result.gate;
      gate_done = mnemonic == "retq" || mnemonic == "ret";
    }
  }
  if (pclose(out) != 0) result.error = "llvm-objdump failed on " + path;
  if (result.error.empty() && !gate_done)
    result.error = "no SysCall1 ending in ret";
  return result;
}

}  // namespace ybench
