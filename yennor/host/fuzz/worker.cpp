#include "fuzz/worker.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "fuzz/code_immediates.h"
#include "fuzz/corpus_dir.h"
#include "fuzz/exit_caller.h"
#include "fuzz/findings_dir.h"
#include "fuzz/minimise.h"
#include "fuzz/mutator.h"
#include "fuzz/scenario_runner.h"

namespace yhost::fuzz {
namespace {

// The default init set, when there is no corpus to start from.
FuzzCase DefaultCase() {
  FuzzCase c;
  for (InitMessage& message : DefaultScenario().messages)
    c.messages.push_back({std::move(message), 1});
  return c;
}

// The runs a newly kept case is the base of, before it is one among all.
constexpr uint64_t kFreshRuns = 300;

// Runs a kept case may take to be trimmed.
constexpr uint64_t kTrimTries = 200;

// How often a worker reads what the others added to the corpus.
constexpr double kSyncSeconds = 1;

class Worker {
 public:
  Worker(const WorkerSetup& setup, SharedState& shared,
         std::unique_ptr<ScenarioRunner> runner, Dictionary dictionary)
      : setup_(setup),
        shared_(shared),
        runner_(std::move(runner)),
        corpus_dir_(setup.corpus_dir),
        mutator_(std::move(dictionary), setup.seed),
        rng_(setup.seed) {}

  // Watches every line's address, every branch direction's and crash's
  // entry.
  Status Start() {
    const std::vector<uint64_t>& slots = setup_.watched->slots;
    for (size_t i = 0; i < slots.size(); ++i) {
      index_[slots[i]] = i;
      YHOST_TRY(runner_->Watch(slots[i]));
    }
    if (setup_.rules.crash_entry != 0)
      YHOST_TRY(runner_->Watch(setup_.rules.crash_entry));
    return {};
  }

  void Search() {
    Sync();
    // The default init set is the base to start from even when another
    // worker covered its lines first, and it is not kept.
    if (corpus_.empty()) Try(DefaultCase());
    if (corpus_.empty()) corpus_.push_back(DefaultCase());
    double synced = Now();
    while (shared_.ClaimRun()) {
      const FuzzCase& base = PickBase();
      const FuzzCase& other = corpus_[rng_() % corpus_.size()];
      Try(mutator_.Mutate(base, &other));
      if (Now() - synced > kSyncSeconds) {
        Sync();
        synced = Now();
      }
    }
  }

 private:
  // A case just kept, for its first runs: it reached the newest code and
  // leads on from it. Then the one with fewer messages of two drawn: a
  // run's time grows with its messages, and short cases make more runs.
  const FuzzCase& PickBase() {
    if (fresh_runs_left_ > 0 && rng_() % 2 == 0) {
      --fresh_runs_left_;
      return corpus_.back();
    }
    const FuzzCase& a = corpus_[rng_() % corpus_.size()];
    const FuzzCase& b = corpus_[rng_() % corpus_.size()];
    return MessageCount(a) <= MessageCount(b) ? a : b;
  }

  // Runs `c`; keeps it when it reached new code, files it when it is a
  // finding.
  void Try(const FuzzCase& c) {
    Observation seen = runner_->Run(c, setup_.timeout_seconds);
    shared_.CountRun();
    const std::vector<uint64_t> fresh = Uncovered(seen.hits);
    if (!fresh.empty()) Keep(Trim(c, fresh));
    Absorb(seen.hits);
    Judge(c, seen);
  }

  // Files `c` when `seen` is a finding. A failure of the stand-in is none
  // of the image's, but the search must not keep it quiet: the first is
  // said.
  void Judge(const FuzzCase& c, const Observation& seen) {
    if (seen.outcome.kind == RunOutcome::Kind::kFailed &&
        seen.outcome.interrupt == 0 && !failure_said_) {
      std::fprintf(stderr, "yennor-fuzz: the stand-in failed on a case: %s\n",
                   seen.outcome.failure.c_str());
      failure_said_ = true;
    }
    std::optional<Finding> finding = FindingOf(seen, setup_.rules);
    if (finding) File(c, *finding);
  }

  // The watched addresses of `hits` no worker has covered yet.
  std::vector<uint64_t> Uncovered(const std::vector<uint64_t>& hits) const {
    std::vector<uint64_t> fresh;
    for (uint64_t addr : hits) {
      auto at = index_.find(addr);
      if (at != index_.end() && !shared_.covered(at->second))
        fresh.push_back(addr);
    }
    return fresh;
  }

  // `c` cut down to what still reaches all of `fresh`, while those are
  // still watched: a short kept case runs fast and its mutations land
  // where they matter.
  FuzzCase Trim(const FuzzCase& c, const std::vector<uint64_t>& fresh) {
    return Minimise(
        c,
        [&](const FuzzCase& trial) {
          const std::vector<uint64_t> hits =
              runner_->Run(trial, setup_.timeout_seconds).hits;
          shared_.CountRun();
          return std::all_of(fresh.begin(), fresh.end(), [&](uint64_t addr) {
            return std::find(hits.begin(), hits.end(), addr) != hits.end();
          });
        },
        kTrimTries);
  }

  // Marks what `hits` reached covered and stops watching it; true when any
  // of it was new to every worker.
  bool Absorb(const std::vector<uint64_t>& hits) {
    bool fresh = false;
    for (uint64_t addr : hits) {
      auto at = index_.find(addr);
      if (at == index_.end()) continue;
      fresh |= shared_.Cover(at->second);
      // crash's entry tells a crash ending in every run.
      if (addr != setup_.rules.crash_entry) Unwatch(addr);
    }
    return fresh;
  }

  void Keep(const FuzzCase& c) {
    corpus_.push_back(c);
    // A case a count at its limit made runs long: one among all, not the
    // base of hundreds of runs in a row.
    fresh_runs_left_ = MessageCount(c) > kMaxCaseMessages ? 0 : kFreshRuns;
    shared_.CountKept();
    Status added = corpus_dir_.Add(c, setup_.timeout_seconds);
    if (!added)
      std::fprintf(stderr, "yennor-fuzz: %s\n", added.error().c_str());
  }

  // The cases the other workers kept, run once each for what they cover,
  // and the addresses they covered, no longer watched here.
  void Sync() {
    for (FuzzCase& c : corpus_dir_.ReadNew()) {
      Observation seen = runner_->Run(c, setup_.timeout_seconds);
      shared_.CountRun();
      if (Absorb(seen.hits)) shared_.CountKept();
      Judge(c, seen);
      corpus_.push_back(std::move(c));
    }
    for (const auto& [addr, i] : index_)
      if (shared_.covered(i) && addr != setup_.rules.crash_entry) Unwatch(addr);
  }

  // An address still watched costs a trap a run, and tells nothing new:
  // a failure to take it out is said once and the search goes on.
  void Unwatch(uint64_t addr) {
    Status removed = runner_->Unwatch(addr);
    if (!removed && !unwatch_failed_) {
      std::fprintf(stderr, "yennor-fuzz: %s\n", removed.error().c_str());
      unwatch_failed_ = true;
    }
  }

  // The finding a run of `c` shows, placed.
  std::optional<Finding> Reproduce(const FuzzCase& c) {
    Observation seen = runner_->Run(c, setup_.timeout_seconds);
    shared_.CountRun();
    std::optional<Finding> finding = FindingOf(seen, setup_.rules);
    if (finding && (finding->ending == "check" || finding->ending == "crash"))
      finding->place =
          ExitCaller(*setup_.image, *setup_.elf, c, setup_.timeout_seconds);
    return finding;
  }

  void File(const FuzzCase& c, const Finding& finding) {
    const bool placed_by_run =
        finding.ending == "check" || finding.ending == "crash";
    if (!placed_by_run && known_.count(finding.Name())) return;
    std::optional<Finding> placed = Reproduce(c);
    // A finding that does not show again (a time-out on a loaded machine)
    // is not one a file could replay.
    if (!placed || placed->ending != finding.ending) return;
    if (known_.count(placed->Name())) return;
    known_.insert(placed->Name());
    const FuzzCase small = Minimise(
        c, [&](const FuzzCase& trial) { return Reproduce(trial) == placed; });
    Result<Filed> filed = FileFinding(setup_.findings_dir, *placed, small,
                                      setup_.timeout_seconds);
    if (!filed) {
      std::fprintf(stderr, "yennor-fuzz: %s\n", filed.error().c_str());
      return;
    }
    shared_.AddFinding(placed->Name(), filed->path);
  }

  const WorkerSetup& setup_;
  SharedState& shared_;
  std::unique_ptr<ScenarioRunner> runner_;
  CorpusDir corpus_dir_;
  Mutator mutator_;
  std::mt19937_64 rng_;
  std::vector<FuzzCase> corpus_;
  std::map<uint64_t, size_t> index_;  // watched address -> its slot
  std::set<std::string> known_;       // findings filed by this worker
  bool unwatch_failed_ = false;
  bool failure_said_ = false;
  uint64_t fresh_runs_left_ = 0;  // of corpus_.back()
};

}  // namespace

bool RunWorker(const WorkerSetup& setup, SharedState& shared) {
  Result<std::vector<uint8_t>> code = ExecutableBytes(*setup.image);
  if (!code) {
    std::fprintf(stderr, "yennor-fuzz: %s\n", code.error().c_str());
    return false;
  }
  Result<std::unique_ptr<ScenarioRunner>> runner = MakeRunner(*setup.image);
  if (!runner) {
    std::fprintf(stderr, "yennor-fuzz: %s\n", runner.error().c_str());
    return false;
  }
  Worker worker(setup, shared, std::move(*runner),
                MakeDictionary(ComparisonImmediates(*code)));
  Status started = worker.Start();
  if (!started) {
    std::fprintf(stderr, "yennor-fuzz: %s\n", started.error().c_str());
    return false;
  }
  worker.Search();
  return true;
}

}  // namespace yhost::fuzz
