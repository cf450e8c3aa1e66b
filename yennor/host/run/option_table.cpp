#include "run/option_table.h"

#include "kernel/init_types.h"
#include "kernel/object_kind.h"
#include "text/name_list.h"

namespace yhost {
namespace {

constexpr OptName kOptions[] = {
    {"msg", 'm', "TYPE[:CAP]", "queue an init message", Opt::kMsg},
    {"raw", 0, "HEX[:NCAPS]",
     "queue a message of the given bytes (hex, in order; may be empty) with "
     "NCAPS capabilities (default 1)",
     Opt::kRaw},
    {"late", 0, "TYPE[:CAP]",
     "queue a message only once the image's first poll has found the port "
     "empty",
     Opt::kLate},
    {"repeat", 0, "N",
     "queue the message of the option before this one N times in all",
     Opt::kRepeat},
    {"empty", 0, "", "queue no message at all", Opt::kEmpty},
    {"scenario", 0, "FILE",
     "run the scenario of a JSON file, - for standard input: its messages "
     "and injections, and its time limit and instruction counting unless "
     "given here; a --report file is one, and replays its run",
     Opt::kScenario},
    {"batch", 0, "FILE",
     "run each line of FILE, - for standard input, as a --scenario "
     "document, and write one report a line to --report or standard output; "
     "not with --scenario, message options, -e inject=, the trace, -c, "
     "--gdb, --core or --coverage",
     Opt::kBatch},
    {"trace", 0, "",
     "print every kernel call to standard error, one line each: "
     "name(fields) = result",
     Opt::kTrace},
    {"output", 'o', "FILE",
     "write the trace and the summary to FILE, - for standard output (turns "
     "the trace on)",
     Opt::kOutput},
    // -e has two forms; parsing finds the first entry, the usage shows both.
    {"", 'e', "trace=[!]LIST",
     "trace only the calls named (with ! all but those); LIST is "
     "comma-separated names (Y prefix optional), classes (%process, "
     "%memory, %port, %cap, %debug), all or none; several lists add up",
     Opt::kExpression},
    {"", 'e', "inject=NAME:error=ERROR[:when=N[+]]",
     "NAME is not serviced and returns ERROR (a name or number): its Nth "
     "call, from the Nth on with +, or every one",
     Opt::kExpression},
    {"summary", 'c', "",
     "print calls, errors, time and instructions per call when the run ends "
     "(without the trace unless asked for)",
     Opt::kSummary},
    {"", 'S', "ORDER",
     "order the -c table's rows by ORDER: time (the default), calls, errors "
     "(most first) or name",
     Opt::kSummaryOrder},
    {"", 's', "N",
     "print at most N bytes of a string or payload per field (default 32)",
     Opt::kStringLimit},
    {"report", 0, "FILE",
     "write a JSON report when the run ends to FILE, - for standard output",
     Opt::kReport},
    {"count-instructions", 0, "",
     "count the image's user-mode instructions (slow: single-steps)",
     Opt::kCount},
    {"keep-registers", 0, "",
     "keep the registers the kernel's contract leaves free across a call, "
     "instead of scrambling them",
     Opt::kKeepRegisters},
    {"backend", 0, "NAME",
     "how the image's calls are taken: ptrace (the default), or notify, "
     "through seccomp's user notification, at about half the cost per "
     "call, the registers then scrambled only at entry, not after each "
     "call; notify not with --gdb or --count-instructions",
     Opt::kBackend},
    {"timeout", 0, "SECONDS",
     "end the image after this long (default 10; none with --gdb)",
     Opt::kTimeout},
    {"core", 0, "FILE",
     "write an ELF core of the image to FILE when a signal kills it",
     Opt::kCore},
    {"core-always", 0, "", "write the core at any end of the run",
     Opt::kCoreAlways},
    {"core-limit", 0, "SIZE",
     "let a core store at most SIZE bytes, K, M or G for KiB, MiB or GiB "
     "(default 256M); memory that is all zeros takes none",
     Opt::kCoreLimit},
    {"coverage", 0, "FILE",
     "add the source lines and functions the run executed to the lcov "
     "tracefile FILE (created if missing; each line counts the runs that "
     "executed it); not with --gdb or --count-instructions",
     Opt::kCoverage},
    {"coverage-include", 0, "PATH",
     "with --coverage, keep only source files under PATH (repeatable)",
     Opt::kCoverageInclude},
    {"coverage-exclude", 0, "PATH",
     "with --coverage, leave out source files under PATH (repeatable)",
     Opt::kCoverageExclude},
    {"gdb", 0, "ADDRESS",
     "serve gdb at ADDRESS: PORT, :PORT or HOST:PORT for a loopback HOST "
     "(127.0.0.1 when none; port 0 picks a free one, printed), or - for "
     "standard input and output (debug lines then go to standard error); "
     "wait for it before the first instruction",
     Opt::kGdb},
    {"help", 'h', "", "print this help and exit", Opt::kHelp},
    {"version", 0, "", "print the version and exit", Opt::kVersion},
};

}  // namespace

std::span<const OptName> OptionTable() { return kOptions; }

std::string ValueNotes() {
  std::string notes = "TYPE is decimal, 0x hex or a known type's name (";
  const std::vector<std::string_view> types = InitTypeNames();
  for (size_t i = 0; i < types.size(); ++i)
    notes += (i == 0 ? "" : ", ") + std::string(types[i]);
  return notes + "); CAP is " + OneOf(KindNames()) +
         ", optionally @N for that exact handle.";
}

}  // namespace yhost
