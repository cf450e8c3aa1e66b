#include "fuzz/fuzz_options.h"

#include <charconv>
#include <optional>

#include "run/message_spec.h"
#include "run/options.h"

namespace yhost::fuzz {
namespace {

constexpr unsigned kMaxJobs = 256;

std::optional<double> Seconds(std::string_view text) {
  double value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      !(value > 0) || value > kMaxTimeoutSeconds)
    return std::nullopt;
  return value;
}

Result<std::vector<uint64_t>> Statuses(std::string_view list) {
  std::vector<uint64_t> statuses;
  while (true) {
    const size_t comma = list.find(',');
    std::optional<uint64_t> status = ParseNumber(list.substr(0, comma));
    if (!status)
      return Fail("--fail-status takes statuses separated by commas, not '" +
                  std::string(list.substr(0, comma)) + "'");
    statuses.push_back(*status);
    if (comma == std::string_view::npos) return statuses;
    list.remove_prefix(comma + 1);
  }
}

// Sets the option `name` from `value`.
Status Apply(FuzzOptions& o, std::string_view name, std::string_view value) {
  const std::string bad =
      std::string(name) + ": bad value '" + std::string(value) + "'";
  if (name == "--corpus" || name == "--findings") {
    if (value.empty()) return Fail(std::string(name) + " needs a directory");
    (name == "--corpus" ? o.corpus_dir : o.findings_dir) = value;
    return {};
  }
  if (name == "--max-time" || name == "--timeout") {
    std::optional<double> seconds = Seconds(value);
    if (!seconds) return Fail(bad + ", seconds more than 0");
    (name == "--timeout" ? o.timeout_seconds : o.max_time) = *seconds;
    return {};
  }
  if (name == "--fail-status") {
    o.fail_statuses = YHOST_TRY(Statuses(value));
    return {};
  }
  std::optional<uint64_t> number = ParseNumber(value);
  if (!number) return Fail(bad + ", a number");
  if (name == "--max-runs") o.max_runs = *number;
  if (name == "--seed") {
    o.seed = *number;
    o.seed_given = true;
  }
  if (name == "--jobs") {
    if (*number == 0 || *number > kMaxJobs)
      return Fail(bad + ", from 1 to " + std::to_string(kMaxJobs));
    o.jobs = static_cast<unsigned>(*number);
  }
  return {};
}

bool TakesValue(std::string_view name) {
  for (std::string_view known :
       {"--corpus", "--findings", "--max-time", "--max-runs", "--jobs",
        "--seed", "--fail-status", "--timeout"})
    if (name == known) return true;
  return false;
}

}  // namespace

Result<FuzzOptions> ParseFuzzOptions(std::span<const std::string_view> args) {
  FuzzOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      return o;
    }
    if (!arg.starts_with("-") || arg == "-") {
      if (!o.image.empty()) return Fail("one IMAGE only");
      o.image = arg;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (!TakesValue(name)) return Fail("unknown option " + std::string(name));
    std::string_view value;
    if (equals != std::string_view::npos)
      value = arg.substr(equals + 1);
    else if (i + 1 < args.size())
      value = args[++i];
    else
      return Fail(std::string(name) + " needs a value");
    YHOST_TRY(Apply(o, name, value));
  }
  if (o.image.empty()) return Fail("no IMAGE given");
  return o;
}

std::string_view FuzzUsage() {
  return "Usage: yennor-fuzz [options] IMAGE\n"
         "Searches the scenarios of IMAGE (messages, counts, injected "
         "failures)\n"
         "for those that break it, guided by the lines each run reaches.\n"
         "\n"
         "      --corpus DIR       keep the cases that reach new lines in DIR, "
         "and\n"
         "                         start from (and share) those already "
         "there\n"
         "      --findings DIR     write each finding there (default "
         "findings)\n"
         "      --max-time S       stop after S seconds\n"
         "      --max-runs N       stop after N runs\n"
         "      --jobs N           run N workers sharing the corpus (default "
         "1)\n"
         "      --seed N           seed of the search (default: from the "
         "clock)\n"
         "      --fail-status LIST exit statuses that are findings, e.g. "
         "3,0xBEEF\n"
         "      --timeout S        end each run after S seconds (default 1)\n"
         "  -h, --help             print this help\n"
         "\n"
         "A finding is an image killed by a signal, a time-out or deadlock, "
         "a\n"
         "check or crash ending, or a status of --fail-status. Each is "
         "minimised\n"
         "and written as a scenario file: yennor-run --scenario FILE IMAGE "
         "replays it.\n"
         "Exit status: 0 when there was no finding, 1 when there was, 2 for "
         "a\n"
         "usage error, 4 when the search could not run.\n";
}

}  // namespace yhost::fuzz
