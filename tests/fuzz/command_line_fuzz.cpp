// yennor-run's command line on any arguments (the input split at NUL
// bytes): a refusal always says why, an accepted scenario is one the
// kernel can build and within the bound on its cost, and each message
// option means the bytes it spells.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "kernel/init_types.h"
#include "run/message_spec.h"
#include "run/options.h"

namespace {

using yhost::InitMessage;

[[noreturn]] void Wrong(const char* what, std::string_view arg) {
  std::fprintf(stderr, "model difference: %s: \"%s\"\n", what,
               vrnl_fuzz::Printable(arg).c_str());
  std::abort();
}

// A repeat count beyond this only makes more copies of what the smaller
// ones check, at seconds and hundreds of MiB an input: the unit tests
// check the bound itself.
constexpr uint64_t kLargestRepeat = 10000;

bool RepeatsTooOften(const std::vector<std::string_view>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view count;
    if (args[i].starts_with("--repeat=")) {
      count = args[i].substr(9);
    } else if (args[i] == "--repeat" && i + 1 < args.size()) {
      count = args[i + 1];
    } else {
      continue;
    }
    std::optional<uint64_t> n = yhost::ParseNumber(count);
    if (n && *n > kLargestRepeat) return true;
  }
  return false;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(c));
  return out;
}

// TYPE as --msg spells it: a number, or a known type by its constant's
// name without the k.
std::optional<uint64_t> TypeOf(std::string_view text) {
  if (const yhost::InitType* known = yhost::FindInitTypeByName(text))
    return known->type;
  return yhost::ParseNumber(text);
}

// --raw HEX[:N] gives back the bytes HEX spells; --msg TYPE[:CAP] gives
// TYPE as 8 little-endian bytes and one capability.
void CheckMessageSpecs(std::string_view arg) {
  if (yhost::Result<InitMessage> raw = yhost::ParseRawMessage(arg)) {
    if (Hex(raw->bytes) != Lower(arg.substr(0, arg.find(':'))))
      Wrong("raw bytes that are not their hex", arg);
    if (raw->caps.size() > yhost::kMaxMessageCaps)
      Wrong("more capabilities than a message may carry", arg);
  } else if (raw.error().empty()) {
    Wrong("a raw message refused without a reason", arg);
  }
  if (yhost::Result<InitMessage> typed = yhost::ParseTypedMessage(arg)) {
    std::optional<uint64_t> type = TypeOf(arg.substr(0, arg.find(':')));
    if (!type || typed->bytes.size() != 8 || typed->caps.size() != 1)
      Wrong("a typed message of the wrong shape", arg);
    if (typed->bytes.size() == 8 && yhost::InitTypeOf(typed->bytes) != *type)
      Wrong("a typed message of another type", arg);
  } else if (typed.error().empty()) {
    Wrong("a typed message refused without a reason", arg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  if (RepeatsTooOften(args)) return 0;
  for (std::string_view arg : args) CheckMessageSpecs(arg);

  yhost::Result<yhost::RunOptions> parsed = yhost::ParseOptions(args);
  if (!parsed) {
    if (parsed.error().empty())
      Wrong("a command line refused without a reason", input);
    return 0;
  }
  const yhost::RunOptions& options = *parsed;
  if (options.help || options.version) return 0;
  // The kernel checks the scenario: a refusal must say why.
  const yhost::Status scenario = yhost::CheckScenario(options.scenario);
  if (!scenario) {
    if (scenario.error().empty())
      Wrong("a scenario refused without a reason", input);
    return 0;
  }
  uint64_t cost = 0;
  for (const InitMessage& message : options.scenario.messages)
    cost += yhost::MessageCost(message);
  if (cost > yhost::kMaxScenarioCost)
    Wrong("an accepted scenario over its bound", input);
  return 0;
}
