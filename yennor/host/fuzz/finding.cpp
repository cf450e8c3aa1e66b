#include "fuzz/finding.h"

#include <algorithm>
#include <cctype>

#include "varnel/status/error.h"

namespace yhost::fuzz {
namespace {

// The function of "name+0x1f": where a time-out catches a loop varies
// with the moment, the function it loops in does not.
std::string FunctionOf(const std::string& symbol) {
  return symbol.substr(0, symbol.find('+'));
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(c));
  return text;
}

// The innermost frame outside the gate: a deadlocked receive waits in the
// gate, and every receive waits in the same one.
std::string WaitingPlace(const RunOutcome& o) {
  if (o.stop && o.stop->frames.size() > 1) return o.stop->frames[1].symbol;
  return o.fault_symbol;
}

std::string StopFunction(const RunOutcome& o) {
  if (!o.stop || o.stop->frames.empty()) return "";
  return FunctionOf(o.stop->frames[0].symbol);
}

std::optional<Finding> ExitFinding(const Observation& seen,
                                   const FindingRules& rules) {
  const uint64_t status = seen.outcome.status;
  const bool crashed =
      rules.crash_entry != 0 &&
      std::count(seen.hits.begin(), seen.hits.end(), rules.crash_entry) > 0;
  if (crashed) return Finding{"crash", ""};
  if (status != 0 && !seen.lines.empty() &&
      seen.lines.back() == CheckText(status))
    return Finding{"check", ""};
  const auto& fail = rules.fail_statuses;
  if (std::find(fail.begin(), fail.end(), status) != fail.end())
    return Finding{"status-" + std::to_string(status), ""};
  return std::nullopt;
}

// "Exit+0x9" for "(anonymous namespace)::Exit(unsigned long) [clone
// .llvm.123]+0x9": a file name needs no signature, and the clone's number
// changes with every build.
std::string ShortSymbol(std::string symbol) {
  for (const char* open : {" [", "("}) {
    const size_t start = symbol.rfind(open, symbol.find('+'));
    if (start == std::string::npos || start == 0) continue;
    const size_t plus = symbol.find('+', start);
    symbol.erase(start,
                 (plus == std::string::npos ? symbol.size() : plus) - start);
  }
  const size_t scope = symbol.rfind("::", symbol.find('+'));
  if (scope != std::string::npos) symbol.erase(0, scope + 2);
  return symbol;
}

}  // namespace

std::string Finding::Name() const {
  std::string name = place.empty() ? ending : ending + "-" + ShortSymbol(place);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
        c != '_' && c != '.')
      c = '_';
  return name;
}

uint64_t FunctionEntry(const ElfImage& elf, std::string_view name) {
  const std::string call = std::string(name) + "(";
  for (const ElfSymbol& symbol : elf.symbols()) {
    if (!symbol.is_function) continue;
    const std::string text = elf.Symbolize(symbol.value);
    if (symbol.name == name || text.starts_with(call)) return symbol.value;
  }
  return 0;
}

std::string CheckText(uint64_t code) {
  const char* text = nullptr;
  switch (code) {
#define Y_CHECK_TEXT_CASE(name, value, crash_text) \
  case value:                                      \
    text = crash_text;                             \
    break;
    VRNL_ERROR_CODES(Y_CHECK_TEXT_CASE)
#undef Y_CHECK_TEXT_CASE
  }
  return text != nullptr ? text : "Unhandled code";
}

std::optional<Finding> FindingOf(const Observation& seen,
                                 const FindingRules& rules) {
  const RunOutcome& o = seen.outcome;
  switch (o.kind) {
    case RunOutcome::Kind::kExited:
      return ExitFinding(seen, rules);
    case RunOutcome::Kind::kSignaled:
      return Finding{Lower(SignalName(o.signal)), o.fault_symbol};
    case RunOutcome::Kind::kTimedOut:
      // More left unread than an ordinary case queues: a count taken to
      // its limit outlasted the time limit, which bounds such runs; a
      // hang is found with counts small enough to read.
      if (seen.unread_messages > kMaxCaseMessages) return std::nullopt;
      return Finding{"timeout", StopFunction(o)};
    case RunOutcome::Kind::kDeadlocked:
      return Finding{"deadlock", WaitingPlace(o)};
    case RunOutcome::Kind::kFailed:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace yhost::fuzz
