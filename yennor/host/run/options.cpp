#include "run/options.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "run/message_spec.h"
#include "run/option_table.h"
#include "text/fill.h"
#include "text/name_list.h"

namespace yhost {
namespace {

// A bound on the number a --repeat may give, checked before the count is
// looked at.
constexpr uint64_t kMaxRepeat = 10'000'000;

// The usage fits a terminal of the usual width.
constexpr size_t kUsageWidth = 80;
// "  -m, --msg TYPE[:CAP]     queue an init message": the option and its
// value in a column of their own, then the help, filled to 80 columns at
// that column; the help starts on the next line when they do not fit it.
std::string UsageLine(const OptName& o) {
  constexpr size_t kColumn = 24, kHelpColumn = kColumn + 3;
  std::string head;
  if (o.short_name != 0) head = std::string("-") + o.short_name;
  if (!o.long_name.empty()) {
    head += o.short_name != 0 ? ", " : "    ";
    head += "--" + std::string(o.long_name);
  }
  if (o.takes_value()) head += " " + std::string(o.value);
  std::string line = "  " + head;
  line += head.size() <= kColumn ? std::string(kColumn - head.size(), ' ')
                                 : "\n" + std::string(kColumn + 2, ' ');
  return line + " " +
         Fill(o.help, kHelpColumn, kUsageWidth).substr(kHelpColumn);
}

std::string BuildUsage() {
  std::string usage = "usage: yennor-run [options] IMAGE\n";
  for (const OptName& o : OptionTable()) usage += UsageLine(o);
  return usage + Fill(ValueNotes(), 0, kUsageWidth);
}

const OptName* FindOpt(std::string_view arg) {
  for (const OptName& o : OptionTable()) {
    if (arg.starts_with("--")
            ? !o.long_name.empty() && arg.substr(2) == o.long_name
            : arg.size() == 2 && o.short_name != 0 && arg[1] == o.short_name)
      return &o;
  }
  return nullptr;
}

std::optional<double> ParseSeconds(std::string_view text) {
  std::string copy(text);
  char* end = nullptr;
  double seconds = std::strtod(copy.c_str(), &end);
  if (copy.empty() || *end != '\0' || !(seconds > 0) ||
      seconds > kMaxTimeoutSeconds)
    return std::nullopt;
  return seconds;
}

// A byte count, or K, M or G of KiB, MiB or GiB; nullopt when malformed
// or past 64 bits.
std::optional<uint64_t> ParseSize(std::string_view text) {
  int shift = 0;
  if (!text.empty()) {
    const size_t unit = std::string_view("KMG").find(text.back());
    if (unit != std::string_view::npos) {
      shift = 10 * static_cast<int>(unit + 1);
      text.remove_suffix(1);
    }
  }
  std::optional<uint64_t> count = ParseNumber(text);
  if (!count || *count > UINT64_MAX >> shift) return std::nullopt;
  return *count << shift;
}

class Parser {
 public:
  Parser(RunOptions* options, std::string* error)
      : options_(options), error_(error) {}

  bool Apply(Opt opt, std::string_view value) {
    const bool follows_message = repeatable_;
    repeatable_ = false;
    switch (opt) {
      case Opt::kMsg:
      case Opt::kLate:
        return Queue(ParseTypedMessage(value), opt == Opt::kLate);
      case Opt::kRaw:
        return Queue(ParseRawMessage(value), false);
      case Opt::kRepeat:
        return Repeat(value, follows_message);
      case Opt::kEmpty:
        ReplaceDefaultSet();
        return true;
      case Opt::kScenario:
        options_->scenario_path = value;
        return !value.empty() || Fail("--scenario needs a file name");
      case Opt::kBatch:
        options_->batch_path = value;
        return !value.empty() || Fail("--batch needs a file name");
      case Opt::kTrace:
        options_->trace = true;
        return true;
      case Opt::kReport:
        options_->report_path = value;
        return !value.empty() || Fail("--report needs a file name");
      case Opt::kCount:
        options_->count_instructions = true;
        return true;
      case Opt::kKeepRegisters:
        options_->keep_registers = true;
        return true;
      case Opt::kBackend:
        return BackendOf(value);
      case Opt::kTimeout:
        return Timeout(value);
      case Opt::kOutput:
        options_->output_path = value;
        options_->trace = true;
        return !value.empty() || Fail("-o needs a file name");
      case Opt::kExpression:
        return Expression(value);
      case Opt::kSummary:
        options_->summary = true;
        return true;
      case Opt::kSummaryOrder:
        return SummaryOrderOf(value);
      case Opt::kStringLimit:
        return StringLimit(value);
      case Opt::kGdb:
        return GdbAddress(value);
      case Opt::kCore:
        options_->core_path = value;
        if (value == "-")
          return Fail(
              "--core - : a core has holes, so it is written to a "
              "regular file, not to standard output");
        return !value.empty() || Fail("--core needs a file name");
      case Opt::kCoreAlways:
        options_->core_always = true;
        return true;
      case Opt::kCoreLimit:
        return CoreLimit(value);
      case Opt::kCoverage:
        options_->coverage_path = value;
        if (value == "-")
          return Fail(
              "--coverage - : runs are merged into the tracefile, so it is "
              "a regular file, not standard output");
        return !value.empty() || Fail("--coverage needs a file name");
      case Opt::kCoverageInclude:
        options_->coverage_include.emplace_back(value);
        return !value.empty() || Fail("--coverage-include needs a path");
      case Opt::kCoverageExclude:
        options_->coverage_exclude.emplace_back(value);
        return !value.empty() || Fail("--coverage-exclude needs a path");
      case Opt::kHelp:
        options_->help = true;
        return true;
      case Opt::kVersion:
        options_->version = true;
        return true;
    }
    return false;
  }

  bool Fail(std::string message) {
    *error_ = std::move(message);
    return false;
  }

  bool sorted() const { return sorted_; }
  // A message option, --empty or an injection was given.
  bool chose_messages() const { return replaced_; }

 private:
  void ReplaceDefaultSet() {
    if (replaced_) return;
    options_->scenario.messages.clear();
    replaced_ = true;
  }

  bool Queue(Result<InitMessage> message, bool late) {
    if (!message) return Fail(message.error());
    ReplaceDefaultSet();
    message->late = late;
    if (!Admit(1, *message)) return false;
    options_->scenario.messages.push_back(std::move(*message));
    repeatable_ = true;
    return true;
  }

  // A long run of one message without a command line too long for execve.
  bool Repeat(std::string_view value, bool follows_message) {
    std::optional<uint64_t> times = ParseNumber(value);
    if (!times || *times == 0 || *times > kMaxRepeat)
      return Fail("bad --repeat '" + std::string(value) +
                  "' (a count from 1 to " + std::to_string(kMaxRepeat) + ")");
    if (!follows_message)
      return Fail("--repeat must follow a --msg, --raw or --late option");
    InitMessage& message = options_->scenario.messages.back();
    if (!Admit(*times - 1, message)) return false;
    message.count = static_cast<uint32_t>(*times);
    return true;
  }

  // The one check of the scenario's size, made on the whole of it before
  // `count` more of `message` are queued, so nothing is allocated past it.
  bool Admit(uint64_t count, const InitMessage& message) {
    // count <= kMaxRepeat and a message costs well under a MiB, so the sum
    // stays far from overflowing.
    const uint64_t cost = count * MessageCost(message);
    if (scenario_cost_ + cost > kMaxScenarioCost)
      return Fail("the init messages would take more than " +
                  std::to_string(kMaxScenarioCost >> 20) +
                  " MiB of the stand-in's memory in all");
    scenario_cost_ += cost;
    return true;
  }

  bool Timeout(std::string_view value) {
    std::optional<double> seconds = ParseSeconds(value);
    if (!seconds)
      return Fail("bad --timeout '" + std::string(value) +
                  "' (seconds, more than 0, at most 1e6)");
    options_->timeout_seconds = *seconds;
    options_->timeout_given = true;
    return true;
  }

  bool BackendOf(std::string_view value) {
    if (value == "ptrace") {
      options_->backend = Backend::kPtrace;
    } else if (value == "notify") {
      options_->backend = Backend::kNotify;
    } else {
      return Fail("bad --backend '" + std::string(value) +
                  "' (ptrace or notify)");
    }
    options_->backend_given = true;
    return true;
  }

  bool GdbAddress(std::string_view value) {
    Result<gdb::Address> address = gdb::ParseAddress(value);
    if (!address) return Fail(address.error());
    options_->gdb = *address;
    return true;
  }

  bool CoreLimit(std::string_view value) {
    std::optional<uint64_t> bytes = ParseSize(value);
    if (!bytes || *bytes < kMinCoreLimit || *bytes > kMaxCoreLimit)
      return Fail("bad --core-limit '" + std::string(value) +
                  "' (bytes from 4K to 1024G, K, M or G for KiB, MiB or GiB)");
    options_->core_limit = *bytes;
    options_->core_limit_given = true;
    return true;
  }

  bool Expression(std::string_view value) {
    CallRules expressions{options_->traced, trace_listed_,
                          options_->injections};
    Status parsed = ParseExpression(value, &expressions);
    if (!parsed) return Fail(parsed.error());
    options_->traced = std::move(expressions.traced);
    options_->injections = std::move(expressions.injections);
    options_->trace = options_->trace || expressions.trace_given;
    trace_listed_ = expressions.trace_given;
    return true;
  }

  bool SummaryOrderOf(std::string_view value) {
    std::optional<SummaryOrder> order = ParseSummaryOrder(value);
    if (!order)
      return Fail("bad -S '" + std::string(value) + "' (" +
                  OneOf(SummaryOrderNames()) + ")");
    options_->summary_order = *order;
    sorted_ = true;
    return true;
  }

  bool StringLimit(std::string_view value) {
    std::optional<uint64_t> limit = ParseNumber(value);
    if (!limit)
      return Fail("bad -s '" + std::string(value) + "' (a byte count)");
    options_->string_limit = *limit;
    return true;
  }

  RunOptions* options_;
  std::string* error_;
  bool replaced_ = false;
  bool repeatable_ = false;     // the last option applied queued a message
  bool trace_listed_ = false;   // a -e trace= was given
  bool sorted_ = false;         // -S was given
  uint64_t scenario_cost_ = 0;  // MessageCost of every message queued
};

// Splits "--name=value"; the value is nullopt without '='.
std::pair<std::string_view, std::optional<std::string_view>> SplitInline(
    std::string_view arg) {
  if (!arg.starts_with("--")) {
    if (arg.size() > 2) return {arg.substr(0, 2), arg.substr(2)};
    return {arg, std::nullopt};
  }
  size_t eq = arg.find('=');
  if (eq == std::string_view::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// A batch writes reports only: what shows one run as it goes, or stops or
// copies it, has no place among thousands; each line is its own scenario.
bool CheckBatch(const RunOptions& options, Parser& parser) {
  if (options.batch_path.empty()) return true;
  const char* other = !options.scenario_path.empty()   ? "--scenario"
                      : parser.chose_messages()        ? "a message option"
                      : !options.injections.empty()    ? "-e inject="
                      : options.trace                  ? "--trace"
                      : !options.output_path.empty()   ? "-o"
                      : options.summary                ? "-c"
                      : options.gdb                    ? "--gdb"
                      : !options.core_path.empty()     ? "--core"
                      : !options.coverage_path.empty() ? "--coverage"
                                                       : nullptr;
  if (other == nullptr) return true;
  return parser.Fail(std::string("--batch and ") + other +
                     " cannot be combined");
}

bool Parse(std::span<const std::string_view> args, RunOptions* options,
           std::string* error) {
  options->scenario = DefaultScenario();
  Parser parser(options, error);
  std::vector<std::string_view> images;
  bool only_operands = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (only_operands || arg == "-" || !arg.starts_with("-")) {
      images.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_operands = true;
      continue;
    }
    auto [name, inline_value] = SplitInline(arg);
    const OptName* opt = FindOpt(name);
    if (!opt) return parser.Fail("unknown option '" + std::string(arg) + "'");
    if (!opt->takes_value() && inline_value)
      return parser.Fail("option '" + std::string(name) + "' takes no value");
    std::string_view value;
    if (opt->takes_value()) {
      if (!inline_value && i + 1 == args.size())
        return parser.Fail("option '" + std::string(name) + "' needs a value");
      value = inline_value ? *inline_value : args[++i];
    }
    if (!parser.Apply(opt->opt, value)) return false;
  }
  if (options->help || options->version) return true;
  if (images.size() != 1)
    return parser.Fail(images.empty() ? "no IMAGE given"
                                      : "more than one IMAGE given");
  options->image = images[0];
  // Counting single-steps the image; gdb's steps and breakpoints would be
  // counted with it, or would stop it where the count does not expect.
  if (options->gdb && options->count_instructions)
    return parser.Fail("--gdb and --count-instructions cannot be combined");
  // Notification answers a call without stopping the image: there is no
  // stop for a single step.
  if (options->backend == Backend::kNotify &&
      (options->gdb || options->count_instructions))
    return parser.Fail(std::string("--backend notify and ") +
                       (options->gdb ? "--gdb" : "--count-instructions") +
                       " cannot be combined");
  // Coverage's breakpoints would be gdb's to see, and its traps would be
  // counted as instructions.
  if (!options->coverage_path.empty() &&
      (options->gdb || options->count_instructions))
    return parser.Fail(std::string("--coverage and ") +
                       (options->gdb ? "--gdb" : "--count-instructions") +
                       " cannot be combined");
  if (options->coverage_path.empty() &&
      !(options->coverage_include.empty() && options->coverage_exclude.empty()))
    return parser.Fail(options->coverage_include.empty()
                           ? "--coverage-exclude needs --coverage FILE"
                           : "--coverage-include needs --coverage FILE");
  if (options->core_always && options->core_path.empty())
    return parser.Fail("--core-always needs --core FILE");
  if (parser.sorted() && !options->summary) return parser.Fail("-S needs -c");
  if (options->core_limit_given && options->core_path.empty())
    return parser.Fail("--core-limit needs --core FILE");
  if (!options->scenario_path.empty() &&
      (parser.chose_messages() || !options->injections.empty()))
    return parser.Fail(
        "--scenario's file decides the messages and the injections: give no "
        "--msg, --raw, --late, --empty or -e inject= with it");
  if (options->scenario_path == "-" && options->gdb && options->gdb->pipe)
    return parser.Fail("--scenario - and --gdb - both read standard input");
  return CheckBatch(*options, parser);
}

}  // namespace

Result<RunOptions> ParseOptions(std::span<const std::string_view> args) {
  RunOptions options;
  std::string error;
  if (!Parse(args, &options, &error)) return Fail(error);
  return options;
}

std::string_view Usage() {
  static const std::string usage = BuildUsage();
  return usage;
}

std::string_view VersionText() { return "yennor-run " YENNOR_VERSION "\n"; }

}  // namespace yhost
