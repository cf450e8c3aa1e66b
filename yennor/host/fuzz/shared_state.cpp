#include "fuzz/shared_state.h"

#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <new>

namespace yhost::fuzz {

double Now() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::optional<SharedState> SharedState::Create(size_t points,
                                               uint64_t max_runs) {
  const size_t bytes = sizeof(Block) + points;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return std::nullopt;
  // Anonymous memory starts zeroed: every count 0, nothing covered.
  Block* block = new (memory) Block();
  block->max_runs = max_runs;
  block->last_new = Now();
  return SharedState(block, bytes);
}

SharedState::SharedState(Block* block, size_t bytes)
    : block_(block),
      covered_(reinterpret_cast<std::atomic<uint8_t>*>(block + 1)),
      bytes_(bytes) {}

SharedState::SharedState(SharedState&& other) noexcept
    : block_(other.block_), covered_(other.covered_), bytes_(other.bytes_) {
  other.block_ = nullptr;
}

SharedState::~SharedState() {
  if (block_ != nullptr) munmap(block_, bytes_);
}

bool SharedState::ClaimRun() {
  if (stopping()) return false;
  return block_->claimed.fetch_add(1) < block_->max_runs.load();
}

bool SharedState::Cover(size_t i) {
  if (covered_[i].exchange(1) != 0) return false;
  block_->last_new.store(Now());
  return true;
}

bool SharedState::AddFinding(const std::string& name, const std::string& path) {
  while (block_->findings_lock.test_and_set()) {
  }
  bool added = false;
  const std::string entry = (name + "\t" + path).substr(0, kMaxEntry - 1);
  bool known = false;
  for (uint32_t i = 0; i < block_->findings; ++i)
    known |= std::strncmp(block_->entries[i], (name + "\t").c_str(),
                          name.size() + 1) == 0;
  if (!known && block_->findings < kMaxFindings) {
    std::strcpy(block_->entries[block_->findings++], entry.c_str());
    added = true;
  }
  block_->findings_lock.clear();
  return added;
}

std::vector<std::string> SharedState::Findings() const {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < block_->findings; ++i)
    out.emplace_back(block_->entries[i]);
  return out;
}

}  // namespace yhost::fuzz
