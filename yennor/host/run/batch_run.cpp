#include "run/batch_run.h"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "batch/fork_server.h"
#include "elf/image_file.h"
#include "run/exit_code.h"
#include "run/report.h"
#include "run/scenario_file.h"
#include "tracer/interrupt.h"

namespace yhost {
namespace {

struct BatchLine {
  uint64_t number;  // from 1, as an editor counts
  std::string text;
};

bool Blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

std::string Name(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

// Every line of the file but the blank ones.
Result<std::vector<BatchLine>> ReadLines(const std::string& path) {
  FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "re");
  if (file == nullptr)
    return Fail("cannot read batch " + path + ": " + std::strerror(errno));
  std::vector<BatchLine> lines;
  char* buffer = nullptr;
  size_t capacity = 0;
  ssize_t got;
  for (uint64_t number = 1; (got = getline(&buffer, &capacity, file)) >= 0;
       ++number) {
    std::string text(buffer, static_cast<size_t>(got));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!Blank(text)) lines.push_back({number, std::move(text)});
  }
  free(buffer);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  if (file != stdin) std::fclose(file);
  if (failed)
    return Fail("cannot read batch " + Name(path) + ": " +
                std::strerror(error));
  return lines;
}

// The options of one line: the command line's, with what its document
// decides.
Result<RunOptions> LineOptions(const RunOptions& base, const BatchLine& line) {
  RunOptions options = base;
  Status applied = ApplyScenarioFile(line.text, &options);
  if (!applied) return Fail(applied.error());
  return options;
}

// Checks that every line is a scenario the kernel can run, and returns the
// backend the batch runs on: the command line's, or else the fork server's.
Result<Backend> CheckLines(const RunOptions& base,
                           const std::vector<BatchLine>& lines) {
  for (const BatchLine& line : lines) {
    Result<RunOptions> options = LineOptions(base, line);
    std::string error = options ? "" : options.error();
    if (options) {
      Result<Kernel> kernel = options->MakeKernel();
      if (!kernel) error = kernel.error();
      if (options->count_instructions && base.backend_given &&
          base.backend == Backend::kNotify)
        error = "--backend notify and count_instructions cannot be combined";
    }
    if (!error.empty())
      return Fail("batch " + Name(base.batch_path) + " line " +
                  std::to_string(line.number) + ": " + error);
  }
  if (base.backend_given) return base.backend;
  return ForkServer::kBatchBackend;
}

// Runs one checked line and writes its report to `out`, whole; the exit
// code a single run of it would have had.
int RunLine(ForkServer& server, const RunOptions& base, const BatchLine& line,
            FILE* out, bool* written) {
  RunOptions options = *LineOptions(base, line);
  Result<Kernel> kernel = options.MakeKernel();
  TraceOptions trace = options.Trace();
  char* report = nullptr;
  size_t size = 0;
  FILE* buffer = open_memstream(&report, &size);
  if (buffer == nullptr) {
    *written = false;
    return kStandInFailure;
  }
  ReportWriter writer(buffer, options, trace.max_calls_kept, line.number);
  trace.on_call = [&writer](const CallRecord& call) { writer.AddCall(call); };
  const auto started = std::chrono::steady_clock::now();
  RunResult result = server.Run(std::move(*kernel), trace);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();
  writer.Finish(result, wall);
  std::fclose(buffer);
  // Flushed a report at a time: a batch cut short keeps what it ran.
  *written = std::fwrite(report, 1, size, out) == size &&
             std::fflush(out) == 0 && *written;
  free(report);
  return ExitCode(result.outcome);
}

}  // namespace

int RunBatch(const RunOptions& options) {
  Result<std::vector<BatchLine>> lines = ReadLines(options.batch_path);
  Result<Backend> backend = Fail(lines ? "" : lines.error());
  if (lines) backend = CheckLines(options, *lines);
  if (!backend) {
    std::fprintf(stderr, "yennor-run: %s\nTry 'yennor-run --help'.\n",
                 backend.error().c_str());
    return kUsageError;
  }
  const bool to_stdout =
      options.report_path.empty() || options.report_path == "-";
  FILE* out =
      to_stdout ? stdout : std::fopen(options.report_path.c_str(), "we");
  if (out == nullptr) {
    std::fprintf(stderr,
                 "yennor-run: cannot write %s: %s\nTry 'yennor-run --help'.\n",
                 options.report_path.c_str(), std::strerror(errno));
    return kUsageError;
  }
  Result<ImageFile> image = ImageFile::Open(options.image);
  Result<std::unique_ptr<ForkServer>> server =
      image ? ForkServer::Start(*image, *backend)
            : Result<std::unique_ptr<ForkServer>>(image.Within(options.image));
  if (!server) {
    std::fprintf(stderr, "yennor-run: failed: %s\n", server.error().c_str());
    if (!to_stdout) std::fclose(out);
    return kStandInFailure;
  }
  int worst = 0;
  bool written = true;
  // A reader gone (`| head`) or a full disk ends the batch: its reports
  // would be lost.
  for (size_t i = 0; i < lines->size() && written; ++i) {
    worst =
        std::max(worst, RunLine(**server, options, (*lines)[i], out, &written));
    if (InterruptSignal() != 0) break;
  }
  if (!to_stdout) written = std::fclose(out) == 0 && written;
  if (!written) {
    std::fprintf(stderr, "yennor-run: cannot write the reports to %s\n",
                 Name(to_stdout ? "-" : options.report_path).c_str());
    return kStandInFailure;
  }
  // Between two runs, or in the last one: the batch was cut short either way.
  const int interrupt = InterruptSignal();
  return interrupt != 0 ? 128 + interrupt : worst;
}

}  // namespace yhost
