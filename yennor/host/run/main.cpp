// yennor-run: runs a static Yennor image on the stand-in kernel.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "run/live_output.h"
#include "run/options.h"
#include "run/report.h"
#include "tracer/tracer.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kStandInFailure = 4;

void OnTerminatingSignal(int signal) { yhost::InterruptRun(signal); }

// SIGINT and SIGTERM end the image through the tracer, so the run still
// closes with its line and report.
void CatchTerminatingSignals() {
  struct sigaction action = {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader that stops early (`| head`) loses the lines after it, not the
  // run: writes to the closed pipe fail instead of killing the stand-in
  // before its closing line and report.
  signal(SIGPIPE, SIG_IGN);
}

// Standard descriptors closed at start would be taken by the stand-in's own
// files, the stack window's among them, and its output written into those
// (into the image's stack); each closed one is opened on /dev/null instead.
bool FillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: `fd` itself, as those below are open.
    if (open("/dev/null", O_RDWR) != fd) return false;
  }
  return true;
}

int UsageError(const std::string& error) {
  std::fprintf(stderr, "yennor-run: %s\n%s", error.c_str(),
               std::string(yhost::Usage()).c_str());
  return kUsageError;
}

bool WriteReport(const std::string& path, const yhost::RunResult& result) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << yhost::ReportJson(result);
  file.close();
  return static_cast<bool>(file);
}

int Main(int argc, char** argv) {
  if (!FillStandardDescriptors()) {
    std::fputs("yennor-run: failed: cannot open /dev/null\n", stderr);
    return kStandInFailure;
  }
  std::vector<std::string_view> args(argv + 1, argv + argc);
  yhost::RunOptions options;
  std::string error;
  if (!yhost::ParseOptions(args, &options, &error)) return UsageError(error);
  if (options.help) {
    std::fputs(std::string(yhost::Usage()).c_str(), stdout);
    return 0;
  }
  // A path that names nothing is the command line's fault; an image that
  // exists but cannot be run is reported as a failure of the run.
  struct stat st;
  if (stat(options.image.c_str(), &st) != 0)
    return UsageError("no image at " + options.image);

  CatchTerminatingSignals();
  yhost::LiveOutput output(options.trace);
  yhost::TraceOptions trace;
  trace.timeout_seconds = options.timeout_seconds;
  trace.count_instructions = options.count_instructions;
  trace.keep_registers = options.keep_registers;
  trace.on_call = [&output](const yhost::CallRecord& call,
                            const yhost::Kernel& kernel) {
    output.OnCall(call, kernel);
  };
  yhost::RunResult result =
      yhost::RunImage(options.image, std::move(options.scenario), trace);

  for (const std::string& line : yhost::DescribeStop(result.outcome))
    std::fprintf(stderr, "yennor-run: %s\n", line.c_str());
  std::fprintf(stderr, "yennor-run: %s\n",
               yhost::Describe(result.outcome).c_str());
  if (!options.report_path.empty() &&
      !WriteReport(options.report_path, result)) {
    std::fprintf(stderr, "yennor-run: cannot write report %s\n",
                 options.report_path.c_str());
    return kStandInFailure;
  }
  return yhost::ExitCode(result.outcome);
}

}  // namespace

// Memory the stand-in cannot get, or a thread it cannot start (the time
// limit's), ends the run as its own failure; the image dies with the
// tracer's objects as the exception unwinds them.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("yennor-run: failed: out of memory\n", stderr);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "yennor-run: failed: out of system resources (%s)\n",
                 e.what());
  }
  return kStandInFailure;
}
