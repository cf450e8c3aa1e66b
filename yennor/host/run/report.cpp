#include "run/report.h"

#include <nlohmann/json.hpp>

#include "kernel/call_table.h"
#include "kernel/object_kind.h"
#include "kernel/record_fields.h"
#include "kernel/scenario.h"
#include "run/report_text.h"
#include "text/hex.h"
#include "varnel/status/error.h"

namespace yhost {
namespace {

using Json = nlohmann::ordered_json;

// 64-bit values as decimal strings: JSON readers that hold numbers as
// doubles would round them.
Json U64(uint64_t value) { return std::to_string(value); }

Json Text(std::string_view bytes) { return ReportText(bytes); }

Json TextOrNull(std::string_view bytes) {
  return bytes.empty() ? Json() : Text(bytes);
}

std::string Dump(const Json& value) {
  // Every string went through ReportText; replacing stays a safety net so
  // that a stray byte can never end the run.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json CallNameOrNull(uint64_t number) {
  const std::optional<std::string_view> name = CallName(number);
  return name ? Json(std::string(*name)) : Json();
}

Json ErrorNameOrNull(uint64_t code) {
  const char* name = vrnl::ErrorName(code);
  return name != nullptr ? Json(name) : Json();
}

Json Message(const InitMessage& message, uint64_t count) {
  Json caps = Json::array();
  for (const CapGrant& grant : message.caps)
    caps.push_back(
        {{"kind", std::string(KindName(grant.kind))},
         {"handle", grant.pinned != 0 ? U64(grant.pinned) : Json()}});
  const std::string_view bytes(
      reinterpret_cast<const char*>(message.bytes.data()),
      message.bytes.size());
  Json out = {{"bytes", BytesHex(bytes)}};
  if (message.bytes.size() == 8) out["type"] = U64(InitTypeOf(message.bytes));
  out["caps"] = std::move(caps);
  out["late"] = message.late;
  out["count"] = count;
  return out;
}

// Runs of equal messages as one entry each, so a --repeat of a million
// messages is one entry.
Json ScenarioJson(const Scenario& scenario) {
  Json out = Json::array();
  const std::vector<InitMessage>& messages = scenario.messages;
  for (size_t i = 0; i < messages.size();) {
    uint64_t count = messages[i].count;
    size_t end = i + 1;
    for (; end < messages.size() && messages[end].SameAs(messages[i]); ++end)
      count += messages[end].count;
    out.push_back(Message(messages[i], count));
    i = end;
  }
  return out;
}

Json Injections(const std::vector<Injection>& injections) {
  Json out = Json::array();
  for (const Injection& injection : injections)
    out.push_back({{"call", CallNameOrNull(injection.number)},
                   {"number", U64(injection.number)},
                   {"error", ErrorNameOrNull(injection.error)},
                   {"error_code", U64(injection.error)},
                   {"first", injection.first},
                   {"onward", injection.onward}});
  return out;
}

Json Arguments(const std::optional<RecordFields>& fields) {
  if (!fields) return nullptr;
  Json args = Json::object();
  for (const RecordField& f : *fields)
    args[std::string(f.field->name)] = U64(f.value);
  return args;
}

Json Written(const std::optional<RecordFields>& fields) {
  Json written = Json::object();
  if (!fields) return written;
  for (const RecordField& f : *fields)
    if (f.written) written[std::string(f.field->name)] = U64(*f.written);
  return written;
}

Json CallJson(const CallRecord& call, bool counting) {
  const std::optional<RecordFields> fields = RecordFieldsOf(call);
  const bool deadlock = call.ending == CallRecord::Ending::kDeadlock;
  const bool exit = call.ending == CallRecord::Ending::kExit;
  Json out = {
      {"name", CallNameOrNull(call.number)},
      {"number", U64(call.number)},
      {"record_address", U64(call.record_addr)},
      {"args", Arguments(fields)},
      {"written", Written(fields)},
      // An exit's result is its status; a deadlocked receive has none.
      {"result", deadlock ? Json() : U64(call.result)},
      {"error", exit || deadlock ? Json() : ErrorNameOrNull(call.result)},
      {"injected", call.injected}};
  if (call.line) out["text"] = Text(*call.line);
  if (call.delivered) {
    Json caps = Json::array();
    const uint64_t shown = std::min<uint64_t>(call.delivered->num_caps,
                                              CallRecord::Delivery::kShownCaps);
    for (uint64_t i = 0; i < shown; ++i)
      caps.push_back(U64(call.delivered->caps[i]));
    out["delivered"] = {{"bytes", BytesHex(call.delivered->bytes)},
                        {"num_caps", call.delivered->num_caps},
                        {"first_caps", std::move(caps)}};
  }
  // Since the previous call, up to and including this call's `syscall`.
  if (counting) out["instructions"] = call.instructions;
  return out;
}

// Where the image stood at a fault, deadlock, time-out or interrupt.
Json StopJson(const RunOutcome& o) {
  if (!o.stop) return nullptr;
  Json frames = Json::array();
  for (const StopFrame& frame : o.stop->frames)
    frames.push_back({{"pc", U64(frame.pc)},
                      {"symbol", TextOrNull(frame.symbol)},
                      {"function", TextOrNull(frame.function)},
                      {"file", TextOrNull(frame.file)},
                      {"line", frame.file.empty() ? Json() : Json(frame.line)},
                      {"inlined", frame.inlined}});
  Json registers = Json::object();
  for (const NamedRegister& reg : GeneralRegisters(o.stop->regs))
    registers[reg.name] = U64(reg.value);
  return {{"frames", std::move(frames)}, {"registers", std::move(registers)}};
}

// One member of the top-level object, after the first.
void Member(FILE* file, const char* line_break, const char* key,
            const Json& value) {
  std::fprintf(file, ",%s\"%s\": %s", line_break, key, Dump(value).c_str());
}

}  // namespace

ReportWriter::ReportWriter(FILE* file, const RunOptions& options,
                           uint64_t max_calls_kept,
                           std::optional<uint64_t> batch_line)
    : member_break_(batch_line ? " " : "\n  "),
      call_break_(batch_line ? " " : "\n    "),
      file_(file),
      counting_(options.count_instructions),
      max_calls_kept_(max_calls_kept) {
  std::fprintf(file_, "{ \"schema_version\": %d", kReportSchemaVersion);
  if (batch_line) Member(file_, member_break_, "line", *batch_line);
  Member(file_, member_break_, "image", Text(options.image));
  Member(file_, member_break_, "scenario", ScenarioJson(options.scenario));
  Member(file_, member_break_, "timeout_seconds", options.timeout_seconds);
  Member(file_, member_break_, "count_instructions",
         options.count_instructions);
  Member(file_, member_break_, "injections", Injections(options.injections));
  std::fprintf(file_, ",%s\"calls\": [", member_break_);
}

void ReportWriter::AddCall(const CallRecord& call) {
  if (calls_ == max_calls_kept_) {
    ++calls_left_out_;
    return;
  }
  std::fprintf(file_, "%s%s%s", calls_ == 0 ? "" : ",", call_break_,
               Dump(CallJson(call, counting_)).c_str());
  ++calls_;
}

void ReportWriter::Finish(const RunResult& result, double wall_seconds) {
  std::fprintf(file_, "%s]", calls_ == 0 ? "" : member_break_);
  Member(file_, member_break_, "calls_left_out", calls_left_out_);
  const EndingFields f = FieldsOf(result.outcome);
  Member(file_, member_break_, "ending", f.name);
  Member(file_, member_break_, "exited", f.status.has_value());
  Member(file_, member_break_, "status", f.status ? U64(*f.status) : Json());
  Member(file_, member_break_, "signal",
         f.signal ? Json(SignalName(*f.signal)) : Json());
  Member(file_, member_break_, "fault_address",
         f.fault_address ? U64(*f.fault_address) : Json());
  Member(file_, member_break_, "fault_symbol",
         f.fault_symbol ? TextOrNull(*f.fault_symbol) : Json());
  Member(file_, member_break_, "failure",
         f.failure ? Text(*f.failure) : Json());
  Member(file_, member_break_, "stop", StopJson(result.outcome));
  Member(file_, member_break_, "wall_seconds", wall_seconds);
  Json lines = Json::array();
  for (const std::string& line : result.lines) lines.push_back(Text(line));
  Member(file_, member_break_, "lines", lines);
  Json slots = Json::object();
  for (const auto& [name, value] : result.symbols) slots[name] = U64(value);
  Member(file_, member_break_, "slots", slots);
  Member(file_, member_break_, "unread_messages", result.unread_messages);
  Member(file_, member_break_, "instructions",
         result.instructions ? Json(*result.instructions) : Json());
  std::fputs(" }\n", file_);
}

}  // namespace yhost
