#include "run/report.h"

#include "kernel/call_table.h"
#include "run/json.h"

namespace yhost {
namespace {

std::string Number(uint64_t value) { return std::to_string(value); }

std::string String(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

std::string CallName(uint64_t number) {
  const std::optional<std::string_view> name = yhost::CallName(number);
  return name ? String(*name) : "null";
}

std::string Ending(const RunOutcome& o) {
  bool exited = o.kind == RunOutcome::Kind::kExited;
  bool signaled = o.kind == RunOutcome::Kind::kSignaled;
  bool has_address = signaled && SignalHasFaultAddress(o.signal);
  bool has_symbol = signaled && !o.fault_symbol.empty();
  return std::string("\"exited\": ") + (exited ? "true" : "false") +
         ", \"status\": " + (exited ? Number(o.status) : "null") +
         ", \"signal\": " + (signaled ? String(SignalName(o.signal)) : "null") +
         ", \"fault_address\": " +
         (has_address ? Number(o.fault_address) : "null") +
         ", \"fault_symbol\": " +
         (has_symbol ? String(o.fault_symbol) : "null");
}

std::string Frame(const StopFrame& frame) {
  return "{ \"pc\": " + Number(frame.pc) + ", \"symbol\": " +
         (frame.symbol.empty() ? "null" : String(frame.symbol)) +
         ", \"function\": " +
         (frame.function.empty() ? "null" : String(frame.function)) +
         ", \"file\": " + (frame.file.empty() ? "null" : String(frame.file)) +
         ", \"line\": " + (frame.file.empty() ? "null" : Number(frame.line)) +
         ", \"inlined\": " + (frame.inlined ? "true" : "false") + " }";
}

// Where the image stood at a fault, deadlock, time-out or interrupt.
std::string Stop(const RunOutcome& o) {
  if (!o.stop) return "null";
  std::string out = "{ \"frames\": [";
  for (size_t i = 0; i < o.stop->frames.size(); ++i)
    out += (i == 0 ? "\n      " : ",\n      ") + Frame(o.stop->frames[i]);
  out += " ],\n    \"registers\": { ";
  std::vector<NamedRegister> regs = GeneralRegisters(o.stop->regs);
  for (size_t i = 0; i < regs.size(); ++i)
    out += (i == 0 ? "" : ", ") + String(regs[i].name) + ": " +
           Number(regs[i].value);
  return out + " } }";
}

std::string Lines(const RunResult& result) {
  std::string out = "[";
  for (size_t i = 0; i < result.lines.size(); ++i) {
    if (i != 0) out += ", ";
    AppendJsonString(out, result.lines[i]);
  }
  return out + "]";
}

std::string Slots(const RunResult& result) {
  if (result.symbols.empty()) return "{}";
  std::string out = "{ ";
  for (size_t i = 0; i < result.symbols.size(); ++i) {
    if (i != 0) out += ", ";
    AppendJsonString(out, result.symbols[i].first);
    out += ": " + Number(result.symbols[i].second);
  }
  return out + " }";
}

std::string Calls(const RunResult& result) {
  std::string out = "[";
  for (size_t i = 0; i < result.calls.size(); ++i) {
    const CallSummary& call = result.calls[i];
    out += i == 0 ? "\n    " : ",\n    ";
    out += "{ \"name\": " + CallName(call.number) +
           ", \"number\": " + Number(call.number) +
           ", \"result\": " + Number(call.result);
    // Counted only with --count-instructions: since the previous call, up
    // to and including this call's `syscall`.
    if (result.instructions)
      out += ", \"instructions\": " + Number(call.instructions);
    out += " }";
  }
  return out + (result.calls.empty() ? "]" : "\n  ]");
}

}  // namespace

std::string ReportJson(const RunResult& result) {
  return "{ " + Ending(result.outcome) +
         ",\n  \"stop\": " + Stop(result.outcome) +
         ",\n  \"lines\": " + Lines(result) +
         ",\n  \"slots\": " + Slots(result) +
         ",\n  \"calls\": " + Calls(result) +
         ",\n  \"calls_left_out\": " + Number(result.calls_left_out) +
         ",\n  \"unread_messages\": " + Number(result.unread_messages) +
         ", \"instructions\": " +
         (result.instructions ? Number(*result.instructions) : "null") + " }\n";
}

}  // namespace yhost
