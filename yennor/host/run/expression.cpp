#include "run/expression.h"

#include <algorithm>

#include "kernel/call_table.h"
#include "run/message_spec.h"
#include "run/trace_format.h"
#include "text/name_list.h"
#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost {
namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

class ExpressionParser {
 public:
  ExpressionParser(CallRules* expressions, std::string* error)
      : expressions_(expressions), error_(error) {}

  bool Parse(std::string_view text) {
    if (text.starts_with("trace=")) return Trace(text.substr(6));
    if (text.starts_with("inject=")) return Inject(text.substr(7));
    return Fail("bad -e '" + std::string(text) +
                "' (trace=LIST or inject=NAME:error=ERROR[:when=N])");
  }

 private:
  bool Fail(std::string message) {
    *error_ = std::move(message);
    return false;
  }

  bool Call(std::string_view name, uint64_t* number) {
    std::optional<uint64_t> found = CallNumberByName(name);
    if (!found)
      return Fail("unknown call '" + std::string(name) + "' in -e (" +
                  OneOf(CallNames()) + ")");
    *number = *found;
    return true;
  }

  bool Trace(std::string_view list) {
    const bool remove = list.starts_with('!');
    if (remove) list.remove_prefix(1);
    if (list.empty()) return Fail("-e trace= needs a list of calls");
    TracedCalls selection = expressions_->traced;
    if (!expressions_->trace_given) selection = {{}, remove};
    for (std::string_view name : Split(list, ',')) {
      if (name == "all" || name == "none") {
        // Adding none or taking none away changes nothing.
        if (name == "all") selection = {{}, !remove};
        continue;
      }
      std::vector<uint64_t> numbers;
      if (!Calls(name, &numbers)) return false;
      for (uint64_t number : numbers) {
        if (remove)
          selection.Remove(number);
        else
          selection.Add(number);
      }
    }
    expressions_->traced = std::move(selection);
    expressions_->trace_given = true;
    return true;
  }

  // The numbers a trace= item names: one call, or a class's.
  bool Calls(std::string_view name, std::vector<uint64_t>* numbers) {
    if (!name.starts_with('%')) {
      numbers->emplace_back();
      return Call(name, &numbers->back());
    }
    for (const CallNumber& entry : AllCallNumbers()) {
      if (entry.call_class == name.substr(1)) numbers->push_back(entry.number);
    }
    if (!numbers->empty()) return true;
    std::vector<std::string> classes;
    for (std::string_view known : CallClasses())
      classes.push_back("%" + std::string(known));
    return Fail(
        "unknown class '" + std::string(name) + "' in -e (" +
        OneOf(std::vector<std::string_view>(classes.begin(), classes.end())) +
        ")");
  }

  bool Inject(std::string_view text) {
    const std::vector<std::string_view> parts = Split(text, ':');
    Injection injection;
    if (!Call(parts[0], &injection.number)) return false;
    if (injection.number == kYennorProcessExit)
      return Fail("the exit call cannot be injected");
    bool has_error = false, has_when = false;
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string_view part = parts[i];
      if (part.starts_with("error=")) {
        if (!Once(&has_error, "error=", text) ||
            !Error(part.substr(6), &injection.error))
          return false;
      } else if (part.starts_with("when=")) {
        if (!Once(&has_when, "when=", text) ||
            !When(part.substr(5), &injection))
          return false;
      } else {
        return Fail("bad '" + std::string(part) +
                    "' in -e inject= (error=ERROR or when=N)");
      }
    }
    if (!has_error)
      return Fail("-e inject=" + std::string(text) + " needs error=ERROR");
    expressions_->injections.push_back(injection);
    return true;
  }

  // One injection has one error and one when: a second would silently
  // replace the first.
  bool Once(bool* given, std::string_view part, std::string_view text) {
    if (*given)
      return Fail(std::string(part) +
                  " given twice in -e inject=" + std::string(text));
    *given = true;
    return true;
  }

  bool Error(std::string_view text, uint64_t* error) {
    std::optional<uint64_t> code = ErrorCodeByName(text);
    if (!code) {
      code = ParseNumber(text);
      if (code && vrnl::ErrorName(*code) == nullptr) code.reset();
    }
    if (!code)
      return Fail("unknown error '" + std::string(text) +
                  "' in -e (a number or a name: " + OneOf(ErrorNames()) + ")");
    if (*code == 0) return Fail("error=" + std::string(text) + " is no error");
    *error = *code;
    return true;
  }

  bool When(std::string_view text, Injection* injection) {
    injection->onward = text.ends_with('+');
    if (injection->onward) text.remove_suffix(1);
    std::optional<uint64_t> first = ParseNumber(text);
    if (!first || *first == 0)
      return Fail("bad when=" + std::string(text) +
                  " in -e (a call number counting from 1, or N+)");
    injection->first = *first;
    return true;
  }

  CallRules* expressions_;
  std::string* error_;
};

}  // namespace

bool TracedCalls::Selects(uint64_t number) const {
  const bool listed =
      std::find(numbers.begin(), numbers.end(), number) != numbers.end();
  return listed != except;
}

void TracedCalls::Add(uint64_t number) {
  if (Selects(number)) return;
  if (except)
    std::erase(numbers, number);
  else
    numbers.push_back(number);
}

void TracedCalls::Remove(uint64_t number) {
  if (!Selects(number)) return;
  if (except)
    numbers.push_back(number);
  else
    std::erase(numbers, number);
}

Status ParseExpression(std::string_view text, CallRules* expressions) {
  std::string error;
  if (!ExpressionParser(expressions, &error).Parse(text)) return Fail(error);
  return {};
}

}  // namespace yhost
