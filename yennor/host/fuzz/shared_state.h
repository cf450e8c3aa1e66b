// What the workers of one yennor-fuzz share, in memory mapped before they
// are forked: the counts the status line shows, the addresses covered so
// far, the findings of this session and the order to stop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yhost::fuzz {

class SharedState {
 public:
  // For `points` watched addresses; nullopt when the memory cannot be had.
  static std::optional<SharedState> Create(size_t points, uint64_t max_runs);
  SharedState(SharedState&& other) noexcept;
  ~SharedState();

  // A search run may start: false once the runs allowed are taken or the
  // search is stopping.
  bool ClaimRun();
  void CountRun() { block_->runs.fetch_add(1, std::memory_order_relaxed); }
  uint64_t runs() const { return block_->runs.load(); }

  // Marks point `i` covered; true when nobody had covered it.
  bool Cover(size_t i);
  bool covered(size_t i) const { return covered_[i].load() != 0; }
  // Seconds of the steady clock at the last new coverage.
  double last_new() const { return block_->last_new.load(); }

  void CountKept() { block_->kept.fetch_add(1); }
  uint64_t kept() const { return block_->kept.load(); }

  // Adds a finding's file, once per name; false when it was there.
  bool AddFinding(const std::string& name, const std::string& path);
  // Each finding of the session as "name\tpath".
  std::vector<std::string> Findings() const;

  void Stop() { block_->stop.store(true); }
  bool stopping() const { return block_->stop.load(); }

 private:
  static constexpr size_t kMaxFindings = 64;
  static constexpr size_t kMaxEntry = 512;
  struct Block {
    std::atomic<uint64_t> claimed, runs, kept, max_runs;
    std::atomic<double> last_new;
    std::atomic<bool> stop;
    std::atomic_flag findings_lock;
    uint32_t findings;
    char entries[kMaxFindings][kMaxEntry];
  };
  SharedState(Block* block, size_t bytes);

  Block* block_;
  std::atomic<uint8_t>* covered_;
  size_t bytes_;
};

// The steady clock in seconds.
double Now();

}  // namespace yhost::fuzz
