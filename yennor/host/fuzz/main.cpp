// yennor-fuzz: searches the scenarios of an image for those that break it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "coverage/code_points.h"
#include "elf/elf_image.h"
#include "elf/image_file.h"
#include "fuzz/corpus_dir.h"
#include "fuzz/finding.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/progress.h"
#include "fuzz/shared_state.h"
#include "fuzz/watched.h"
#include "fuzz/worker.h"

namespace {

using namespace yhost;
using namespace yhost::fuzz;

constexpr int kFound = 1;
constexpr int kUsageError = 2;
constexpr int kCannotRun = 4;

std::atomic<int> gInterrupts{0};

void OnInterrupt(int) { gInterrupts.fetch_add(1); }

int UsageError(const std::string& error) {
  std::fprintf(stderr, "yennor-fuzz: %s\nTry 'yennor-fuzz --help'.\n",
               error.c_str());
  return kUsageError;
}

int CannotRun(const std::string& error) {
  std::fprintf(stderr, "yennor-fuzz: %s\n", error.c_str());
  return kCannotRun;
}

uint64_t DirectionsCovered(const Watched& watched, const SharedState& shared) {
  uint64_t covered = 0;
  for (size_t slot : watched.direction_slots) covered += shared.covered(slot);
  return covered;
}

uint64_t LinesCovered(const CodePoints& points, const SharedState& shared) {
  std::set<int32_t> lines;
  for (size_t i = 0; i < points.points.size(); ++i)
    if (shared.covered(i))
      lines.insert(points.points[i].lines.begin(),
                   points.points[i].lines.end());
  return lines.size();
}

// A worker in a process group of its own, so that the terminal's Ctrl-C
// reaches only the parent, which stops the workers between runs; it dies
// with the parent.
pid_t StartWorker(const WorkerSetup& setup, SharedState& shared) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(kCannotRun);
  _exit(RunWorker(setup, shared) ? 0 : kCannotRun);
}

class Search {
 public:
  Search(const FuzzOptions& options, const CodePoints& points,
         const Watched& watched, SharedState& shared)
      : options_(options),
        points_(points),
        watched_(watched),
        shared_(shared),
        start_(Now()) {}

  // Until every worker has ended: the status line, and the stop when the
  // time is up or the user interrupts.
  bool Watch(std::vector<pid_t> workers) {
    const bool terminal = isatty(2);
    const double every = terminal ? 1 : 5;
    double shown = start_;
    bool all_ran = true;
    while (!workers.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const double now = Now();
      if ((options_.max_time > 0 && now - start_ >= options_.max_time) ||
          gInterrupts.load() > 0)
        shared_.Stop();
      if (gInterrupts.load() > 1)
        for (pid_t pid : workers) kill(pid, SIGKILL);
      all_ran &= Reap(workers);
      if (now - shown >= every) {
        shown = now;
        std::fprintf(stderr,
                     terminal ? "\ryennor-fuzz: %s\x1b[K" : "yennor-fuzz: %s\n",
                     StatusLine(Current()).c_str());
      }
    }
    if (terminal) std::fputs("\r\x1b[K", stderr);
    return all_ran;
  }

  Progress Current() const {
    Progress p;
    p.runs = shared_.runs();
    p.seconds = Now() - start_;
    p.lines_covered = LinesCovered(points_, shared_);
    p.lines = points_.lines.size();
    p.directions_covered = DirectionsCovered(watched_, shared_);
    p.directions = watched_.direction_slots.size();
    p.corpus = shared_.kept();
    p.findings = shared_.Findings().size();
    p.since_new = Now() - shared_.last_new();
    return p;
  }

 private:
  // False when a worker that ended could not search.
  static bool Reap(std::vector<pid_t>& workers) {
    bool ran = true;
    for (size_t i = 0; i < workers.size();) {
      int status = 0;
      if (waitpid(workers[i], &status, WNOHANG) != workers[i]) {
        ++i;
        continue;
      }
      ran &= WIFEXITED(status) && WEXITSTATUS(status) == 0;
      workers.erase(workers.begin() + i);
    }
    return ran;
  }

  const FuzzOptions& options_;
  const CodePoints& points_;
  const Watched& watched_;
  SharedState& shared_;
  double start_;
};

int Main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  Result<FuzzOptions> parsed = ParseFuzzOptions(args);
  if (!parsed) return UsageError(parsed.error());
  FuzzOptions& options = *parsed;
  if (options.help) {
    std::fputs(std::string(FuzzUsage()).c_str(), stdout);
    return 0;
  }
  struct stat st;
  if (stat(options.image.c_str(), &st) != 0)
    return UsageError("no image at " + options.image);
  // Opened once: a rebuild during the search changes nothing of it.
  Result<ImageFile> image = ImageFile::Open(options.image);
  if (!image) return CannotRun(image.Within(options.image).message);
  Result<ElfImage> elf = ElfImage::Read(*image);
  if (!elf) return CannotRun(elf.Within(options.image).message);
  Result<CodePoints> points = ReadCodePoints(*image, *elf, PathFilter());
  if (!points) return CannotRun("cannot guide the search: " + points.error());
  const Watched watched = WatchedOfImage(*image, *elf, *points);
  if (!options.seed_given)
    options.seed = static_cast<uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count());
  // Workers share cases only through a directory: one of their own when
  // none is given.
  std::string temporary;
  if (options.corpus_dir.empty() && options.jobs > 1) {
    char pattern[] = "/tmp/yennor-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return CannotRun("cannot make a corpus");
    options.corpus_dir = temporary = pattern;
  }
  Status opened = CorpusDir(options.corpus_dir).Open();
  if (!opened) return UsageError(opened.error());
  std::optional<SharedState> shared =
      SharedState::Create(watched.slots.size(), options.max_runs);
  if (!shared) return CannotRun("cannot map the workers' shared memory");

  std::fprintf(stderr, "yennor-fuzz: %s, seed %llu, %u %s\n",
               options.image.c_str(),
               static_cast<unsigned long long>(options.seed), options.jobs,
               options.jobs == 1 ? "worker" : "workers");
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  WorkerSetup setup{&*image,
                    &*elf,
                    &watched,
                    options.corpus_dir,
                    options.findings_dir,
                    {options.fail_statuses, FunctionEntry(*elf, "crash")},
                    options.timeout_seconds,
                    options.seed};
  Search search(options, *points, watched, *shared);
  std::vector<pid_t> workers;
  for (unsigned i = 0; i < options.jobs; ++i) {
    setup.seed = options.seed + i;
    workers.push_back(StartWorker(setup, *shared));
  }
  const bool all_ran = search.Watch(workers);
  const std::vector<std::string> findings = shared->Findings();
  for (const std::string& line :
       Summary(search.Current(), findings, options.image))
    std::fprintf(stderr, "yennor-fuzz: %s\n", line.c_str());
  if (!temporary.empty()) std::filesystem::remove_all(temporary);
  if (!findings.empty()) return kFound;
  return all_ran ? 0 : kCannotRun;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
