#include "run/man_page.h"

#include "run/option_table.h"
#include "run/options.h"

namespace yhost {
namespace {

// Text as roff prints it: backslashes and dashes escaped, and a dot or a
// quote at the start kept from being read as a request.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (out.starts_with('.') || out.starts_with('\'')) out = "\\&" + out;
  return out;
}

std::string Bold(std::string_view text) { return "\\fB" + Roff(text) + "\\fR"; }

std::string Italic(std::string_view text) {
  return "\\fI" + Roff(text) + "\\fR";
}

// ".TP", then "-m, --msg TYPE[:CAP]" in the fonts of a synopsis, then the
// help.
std::string OptionItem(const OptName& o) {
  std::string tag;
  if (o.short_name != 0) tag = Bold(std::string("-") + o.short_name);
  if (!o.long_name.empty())
    tag += (tag.empty() ? "" : ", ") + Bold("--" + std::string(o.long_name));
  if (o.takes_value()) tag += " " + Italic(o.value);
  return ".TP\n" + tag + "\n" + Roff(o.help) + "\n";
}

std::string Item(std::string_view tag, std::string_view text) {
  return ".TP\n" + std::string(tag) + "\n" + Roff(text) + "\n";
}

// The forms of the closing line, as Describe writes them.
std::string ClosingLines() {
  return ".SH CLOSING LINES\n" +
         Roff(
             "Every run ends with one closing line on standard error, the "
             "last line yennor-run writes, and the same line ends -o's file: "
             "\"yennor-run: \" and how the image ended.") +
         "\n" +
         Item(Bold("exit status ") + Italic("N"),
              "The image made the exit call with status N.") +
         Item(Bold("killed by ") + Italic("SIGNAL") + " ...",
              "A signal ended the image; for a fault, the instruction, its "
              "place in the source and the fault address follow, and when the "
              "kernel refused what the image did, why.") +
         Item(Bold("timed out after ") + Italic("S") + Bold(" s"),
              "The image ran past --timeout; where it stood follows.") +
         Item(Bold("deadlock: ") + Italic("WHAT"),
              "The image waits on a port nothing can ever send to.") +
         Item(Bold("failed: ") + Italic("WHAT"),
              "The stand-in itself failed, or a signal interrupted the run "
              "(\"interrupted by SIGINT\").") +
         ".PP\n" +
         Roff(
             "Before it come the stopped image's backtrace and registers, "
             "when it stopped at a fault, a deadlock, the time limit or an "
             "interrupt, and the last call that failed, when the run did not "
             "end with status 0.") +
         "\n";
}

// The codes ExitCode gives a run and the command line's own.
std::string ExitStatus() {
  return ".SH EXIT STATUS\n" +
         Item(Bold("0"), "The image exited with status 0.") +
         Item(Bold("1"), "The image exited with another status.") +
         Item(Bold("2"),
              "A usage error: the command line, or a file it names, is "
              "wrong; no image ran.") +
         Item(Bold("3"), "The image was killed, timed out or deadlocked.") +
         Item(Bold("4"),
              "The stand-in itself failed, or could not write the trace, the "
              "report or a core asked for.") +
         Item(Bold("128 + ") + Italic("N"),
              "Signal N interrupted the run (130 for Ctrl-C, 143 for "
              "SIGTERM), after its closing line and report.");
}

}  // namespace

std::string ManPage() {
  std::string_view version = VersionText();
  version.remove_suffix(1);  // its newline
  std::string page = ".TH YENNOR\\-RUN 1 \"\" \"" + Roff(version) +
                     "\" \"User Commands\"\n"
                     // Names such as InitSelfVmas are not to be hyphenated.
                     ".nh\n"
                     ".SH NAME\n"
                     "yennor\\-run \\- run a static Yennor image on the "
                     "stand\\-in kernel\n"
                     ".SH SYNOPSIS\n" +
                     Bold("yennor-run") + " [" + Italic("options") + "] " +
                     Italic("IMAGE") + "\n.SH DESCRIPTION\n" +
                     Roff(
                         "yennor-run runs the static x86-64 image IMAGE "
                         "under ptrace and services every kernel call it "
                         "makes, as the kernel would; no call reaches "
                         "Linux. Without a message option the image gets "
                         "the default init set, one message per known type. "
                         "The image's debug lines go to standard output; "
                         "diagnostics, the trace and the closing line to "
                         "standard error.") +
                     "\n.SH OPTIONS\n";
  for (const OptName& o : OptionTable()) page += OptionItem(o);
  page += ".PP\n" + Roff(ValueNotes()) + "\n";
  return page + ClosingLines() + ExitStatus();
}

}  // namespace yhost
