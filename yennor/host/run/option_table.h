// yennor-run's options, one table: the parser, --help, the manual page and
// the bash completion are all read from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace yhost {

enum class Opt {
  kMsg,
  kRaw,
  kLate,
  kRepeat,
  kEmpty,
  kScenario,
  kBatch,
  kTrace,
  kReport,
  kCount,
  kKeepRegisters,
  kBackend,
  kTimeout,
  kOutput,
  kExpression,
  kSummary,
  kSummaryOrder,
  kStringLimit,
  kGdb,
  kCore,
  kCoreAlways,
  kCoreLimit,
  kCoverage,
  kCoverageInclude,
  kCoverageExclude,
  kHelp,
  kVersion
};

// One entry per option: parsing, the usage text, the manual page and the
// shell completion all read it.
struct OptName {
  std::string_view long_name;
  char short_name;
  // The value's name in the usage; empty: none. The completion offers
  // files for FILE, and the table's names for ORDER and TYPE.
  std::string_view value;
  std::string_view help;
  Opt opt;
  bool takes_value() const { return !value.empty(); }
};

// Every option, in the order --help lists them.
std::span<const OptName> OptionTable();

// What TYPE and CAP may be, from the init types' and kinds' tables.
std::string ValueNotes();

}  // namespace yhost
