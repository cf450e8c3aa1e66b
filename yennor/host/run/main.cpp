// yennor-run: runs a static Yennor image on the stand-in kernel.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/errno_text.h"
#include "elf/image_file.h"
#include "gdb/server.h"
#include "run/batch_run.h"
#include "run/core_output.h"
#include "run/coverage_output.h"
#include "run/exit_code.h"
#include "run/live_output.h"
#include "run/options.h"
#include "run/output_files.h"
#include "run/report.h"
#include "run/report_file.h"
#include "run/scenario_file.h"
#include "tracer/interrupt.h"
#include "tracer/tracer.h"

namespace {

using yhost::kStandInFailure;
using yhost::kUsageError;

// --report's path while the report is asked for and not yet written: a
// failure that ends the stand-in before then says so.
std::string gUnwrittenReport;

// The terminating signals caught, and the last one: one that comes while
// the core is written stops the write.
std::atomic<int> gSignalsCaught{0};
std::atomic<int> gLastSignal{0};

void OnTerminatingSignal(int signal) {
  gLastSignal.store(signal);
  gSignalsCaught.fetch_add(1);
  yhost::InterruptRun(signal);
}

// Every signal that would end the stand-in by default, but those a fault of
// its own raises, ends the image through the tracer instead, so the run
// still closes with its line and report.
void CatchTerminatingSignals() {
  struct sigaction action = {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal :
       {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
        SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR})
    sigaction(signal, &action, nullptr);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    sigaction(signal, &action, nullptr);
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

// gdb's pipe form speaks the protocol on standard input and output: the
// two move to descriptors of their own, the image and the stand-in read
// nothing more from standard input, and what they would write to standard
// output (the image's debug lines) goes to standard error, out of the
// protocol's way.
yhost::Result<std::unique_ptr<yhost::gdb::Server>> AttachToPipe() {
  const int in = fcntl(0, F_DUPFD_CLOEXEC, 3);
  const int out = fcntl(1, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(2, 1) < 0)
    return yhost::Fail(
        yhost::ErrnoText("cannot take standard input and output"));
  close(null);
  return yhost::gdb::Server::Attach(in, out);
}

int StandInFailure(const std::string& error) {
  std::fprintf(stderr, "yennor-run: failed: %s\n", error.c_str());
  return kStandInFailure;
}

// --core: when a signal killed the image, or at any end with --core-always.
// The exit code when the core decides it, as for any run: 4 when a core was
// asked for and none could be written, 128 + the signal that cut its write
// short; 0 when the run's own ending decides.
int WriteCoreIfAsked(const yhost::RunOptions& options, yhost::CoreOutput* core,
                     yhost::Target* target, const yhost::RunOutcome& outcome) {
  const bool killed = outcome.kind == yhost::RunOutcome::Kind::kSignaled;
  if (core == nullptr || !(killed || options.core_always)) return 0;
  if (target == nullptr) {
    std::fputs("yennor-run: no core written: the image is gone\n", stderr);
    return kStandInFailure;
  }
  const int caught = gSignalsCaught.load();
  const yhost::CoreLimits limits{
      options.core_limit, [caught] {
        return gSignalsCaught.load() != caught ? gLastSignal.load() : 0;
      }};
  yhost::Result<yhost::CoreWritten> written =
      core->Write(*target, killed ? outcome.signal : 0, limits);
  if (!written) {
    std::fprintf(stderr, "yennor-run: no core written: %s\n",
                 written.error().c_str());
    return kStandInFailure;
  }
  std::fprintf(
      stderr, "yennor-run: %s\n",
      yhost::DescribeCore(core->path(), *written, options.core_limit).c_str());
  return written->interrupt != 0 ? 128 + written->interrupt : 0;
}

int UsageError(const std::string& error) {
  std::fprintf(stderr, "yennor-run: %s\nTry 'yennor-run --help'.\n",
               error.c_str());
  return kUsageError;
}

// Opened before the image starts, so that a path that cannot be written is
// found before any work is done; "-" is standard output.
yhost::Result<FILE*> OpenOutput(const std::string& path) {
  if (path == "-") return stdout;
  FILE* file = std::fopen(path.c_str(), "we");
  if (file == nullptr)
    return yhost::Fail("cannot write " + path + ": " + strerror(errno));
  return file;
}

// False when the file could not be written in full.
bool Close(FILE* file) {
  const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
  if (file == stdout) return written;
  return std::fclose(file) == 0 && written;
}

// Said after the closing line would come: the closing line stays last.
void ExplainEnding(const yhost::RunOptions& options,
                   const yhost::RunResult& result,
                   const yhost::LiveOutput& output) {
  const yhost::RunOutcome& outcome = result.outcome;
  const bool clean =
      outcome.kind == yhost::RunOutcome::Kind::kExited && outcome.status == 0;
  const std::string failed = output.LastFailedCall();
  if (!clean && !failed.empty())
    std::fprintf(stderr, "yennor-run: last failed call: %s\n", failed.c_str());
  if (outcome.kind == yhost::RunOutcome::Kind::kTimedOut)
    std::fprintf(stderr,
                 "yennor-run: %sgive it longer with --timeout SECONDS\n",
                 options.count_instructions
                     ? "counting single-steps the image, which is slow; "
                     : "");
}

// Each entry of the scenario is a few small blocks here (a repeated
// message is one entry) beside the kernel's own compact copy; a file of
// many distinct messages gives its blocks back to Linux before the run
// grows the capability table and the call list. A few thousand are not
// worth the trim, which costs a small run more than the blocks are (the
// heap's pages are taken back only to be faulted in again).
void ReleaseScenario(yhost::Scenario& scenario) {
  constexpr size_t kWorthTrimming = 4096;
  const bool large = scenario.messages.size() >= kWorthTrimming;
  std::vector<yhost::InitMessage>().swap(scenario.messages);
  if (large) malloc_trim(0);
}

// Memory the stand-in cannot get, or a thread it cannot start (the gdb
// connection's), ends the run as its own failure, closed like any other ending;
// the image dies with the tracer's objects as the exception unwinds them.
yhost::RunResult CatchingFailures(
    const std::function<yhost::RunResult()>& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return yhost::FailedRun("out of memory");
  } catch (const std::system_error& e) {
    return yhost::FailedRun(std::string("out of system resources (") +
                            e.what() + ")");
  }
}

// Waits for gdb when asked to, then runs the image; `wall` is how long the
// image ran.
yhost::RunResult ServeAndRun(const yhost::RunOptions& options,
                             const yhost::Result<yhost::ImageFile>& image,
                             yhost::Kernel kernel, yhost::TraceOptions& trace,
                             double* wall) {
  std::unique_ptr<yhost::gdb::Server> server;
  if (options.gdb && options.gdb->pipe) {
    yhost::Result<std::unique_ptr<yhost::gdb::Server>> attached =
        AttachToPipe();
    if (!attached) return yhost::FailedRun("gdb: " + attached.error());
    server = std::move(*attached);
  } else if (options.gdb) {
    yhost::Result<std::unique_ptr<yhost::gdb::Server>> listening =
        yhost::gdb::Server::Listen(options.gdb->host, options.gdb->port);
    if (!listening) return yhost::FailedRun("gdb: " + listening.error());
    server = std::move(*listening);
    std::fprintf(stderr, "yennor-run: gdb: listening on %s:%u\n",
                 yhost::gdb::HostText(options.gdb->host).c_str(),
                 server->port());
    yhost::Status accepted = server->Accept();
    if (!accepted) {
      yhost::RunResult result = yhost::FailedRun(accepted.error());
      result.outcome.interrupt = yhost::InterruptSignal();
      return result;
    }
  }
  if (server) trace.debugger = server.get();
  if (!image) return yhost::FailedRun(image.Within(options.image).message);
  const auto started = std::chrono::steady_clock::now();
  yhost::RunResult result = yhost::RunImage(*image, std::move(kernel), trace);
  *wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();
  return result;
}

// Where the run's output goes besides standard output and error.
struct Outputs {
  FILE* trace = nullptr;  // stderr, -o's file or null
  std::unique_ptr<yhost::ReportFile> report;
  // Once the report has its start.
  std::optional<yhost::ReportWriter> report_writer;
};

// False when the report could not be written; none is left then.
bool WriteReport(Outputs& outputs, const yhost::RunResult& result,
                 double wall) {
  if (!outputs.report_writer) return false;
  outputs.report_writer->Finish(result, wall);
  gUnwrittenReport.clear();
  return outputs.report->Commit();
}

// Every ending closes the same way: the summary, the closing line (in -o's
// file too, as its last line), the report. False when an output could not
// be written.
bool CloseRun(const yhost::RunOptions& options, const yhost::RunResult& result,
              double wall, const yhost::LiveOutput& output, Outputs& outputs) {
  const std::string closing =
      "yennor-run: " + yhost::Describe(result.outcome) + "\n";
  FILE* summary_file = outputs.trace != nullptr ? outputs.trace : stderr;
  if (options.summary)
    std::fputs(
        output.summary()
            .Format(result.instructions.has_value(), options.summary_order)
            .c_str(),
        summary_file);
  bool written = true;
  if (!options.output_path.empty()) {
    std::fputs(closing.c_str(), outputs.trace);
    if (!Close(outputs.trace)) {
      std::fprintf(stderr, "yennor-run: cannot write %s\n",
                   options.output_path.c_str());
      written = false;
    }
  }
  for (const std::string& line : yhost::DescribeStop(result.outcome))
    std::fprintf(stderr, "yennor-run: %s\n", line.c_str());
  ExplainEnding(options, result, output);
  std::fputs(closing.c_str(), stderr);
  if (outputs.report && !WriteReport(outputs, result, wall)) {
    std::fprintf(stderr, "yennor-run: cannot write report %s\n",
                 options.report_path.c_str());
    written = false;
  }
  return written;
}

int Main(int argc, char** argv) {
  if (!FillStandardDescriptors())
    return StandInFailure("cannot open /dev/null");
  std::vector<std::string_view> args(argv + 1, argv + argc);
  yhost::Result<yhost::RunOptions> parsed = yhost::ParseOptions(args);
  if (!parsed) return UsageError(parsed.error());
  yhost::RunOptions& options = *parsed;
  if (options.help || options.version) {
    std::fputs(std::string(options.help ? yhost::Usage() : yhost::VersionText())
                   .c_str(),
               stdout);
    return 0;
  }
  if (!options.batch_path.empty()) {
    struct stat st;
    if (stat(options.image.c_str(), &st) != 0)
      return UsageError("no image at " + options.image);
    CatchTerminatingSignals();
    return yhost::RunBatch(options);
  }
  if (!options.scenario_path.empty()) {
    yhost::Status read = yhost::ReadScenarioFile(&options);
    if (!read) return UsageError(read.error());
  }
  // The kernel checks the scenario: one it cannot run is a usage error.
  yhost::Result<yhost::Kernel> kernel = options.MakeKernel();
  if (!kernel) return UsageError(kernel.error());
  // A path that names nothing is the command line's fault; an image that
  // exists but cannot be run is reported as a failure of the run.
  struct stat st;
  if (stat(options.image.c_str(), &st) != 0)
    return UsageError("no image at " + options.image);
  // Opened once: coverage finds its breakpoints in the file the run
  // executes, whatever a rebuild puts at the path meanwhile.
  const yhost::Result<yhost::ImageFile> image =
      yhost::ImageFile::Open(options.image);
  yhost::Status distinct = yhost::CheckOutputFilesDistinct(options);
  if (!distinct) return UsageError(distinct.error());

  Outputs outputs;
  outputs.trace = options.trace ? stderr : nullptr;
  if (!options.output_path.empty()) {
    yhost::Result<FILE*> opened = OpenOutput(options.output_path);
    if (!opened) return UsageError(opened.error());
    outputs.trace = *opened;
  }
  if (!options.report_path.empty()) {
    yhost::Result<std::unique_ptr<yhost::ReportFile>> opened =
        yhost::ReportFile::Open(options.report_path);
    if (!opened) return UsageError(opened.error());
    outputs.report = std::move(*opened);
    gUnwrittenReport = options.report_path;
  }
  yhost::Result<std::unique_ptr<yhost::CoverageRun>> coverage =
      yhost::OpenCoverage(options, image);
  if (!coverage) return UsageError(coverage.error());
  std::optional<yhost::CoreOutput> core;
  if (!options.core_path.empty()) {
    yhost::Result<yhost::CoreOutput> opened =
        yhost::CoreOutput::Open(options.core_path);
    if (!opened) return UsageError(opened.error());
    core.emplace(std::move(*opened));
  }

  CatchTerminatingSignals();
  yhost::LiveOutput output(
      {outputs.trace, options.traced, options.string_limit, options.summary});
  int core_exit = 0;
  double wall = 0;
  yhost::RunResult result = CatchingFailures([&] {
    yhost::TraceOptions trace = options.Trace();
    if (outputs.report)
      outputs.report_writer.emplace(outputs.report->file(), options,
                                    trace.max_calls_kept);
    trace.on_call = [&output, &outputs](const yhost::CallRecord& call) {
      output.OnCall(call);
      if (outputs.report_writer) outputs.report_writer->AddCall(call);
    };
    trace.debugger = coverage->get();
    // A core reads the image through the Target, which shows the code
    // under the coverage breakpoints.
    trace.on_end = [&options, &core, &core_exit](
                       yhost::Target* target,
                       const yhost::RunOutcome& outcome) {
      core_exit =
          WriteCoreIfAsked(options, core ? &*core : nullptr, target, outcome);
    };
    // The report has written the scenario; the kernel holds its own copy.
    ReleaseScenario(options.scenario);
    return ServeAndRun(options, image, std::move(*kernel), trace, &wall);
  });
  // Whatever the ending, what ran is added, before the closing line.
  bool written = true;
  if (*coverage) {
    yhost::Status merged = yhost::WriteCoverage(options, **coverage);
    if (!merged)
      std::fprintf(stderr, "yennor-run: %s\n", merged.error().c_str());
    written = merged.ok();
  }
  written = CloseRun(options, result, wall, output, outputs) && written;
  if (!written) return kStandInFailure;
  return core_exit != 0 ? core_exit : yhost::ExitCode(result.outcome);
}

}  // namespace

// Memory the stand-in cannot get before the run, or while it closes the
// run, ends it as its own failure; a report not yet whole is removed, and
// said to be missing.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("yennor-run: failed: out of memory\n", stderr);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "yennor-run: failed: out of system resources (%s)\n",
                 e.what());
  }
  if (!gUnwrittenReport.empty())
    std::fprintf(stderr, "yennor-run: cannot write report %s\n",
                 gUnwrittenReport.c_str());
  return kStandInFailure;
}
