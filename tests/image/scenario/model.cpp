#include "model.h"

#include <deque>
#include <map>
#include <set>

#include "varnel/status/error.h"
#include "ytypes.h"

namespace scen {
namespace {

using yhost::ObjectKind;

constexpr uint64_t kArenaSize = 0x10000;
constexpr uint64_t kHeapExhausted = 0xBEEF;
constexpr char kLinePrefix[] = "Unexpected init type ";
constexpr char kLineSuffix[] = ", continuing.";

std::string Decimal(uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

// The growable builder's storage: capacities double from 1, a run of bytes
// grows it once to the first doubling that holds the run, and every growth
// is a new block.
class BuilderBlocks {
 public:
  void PushRun(uint64_t length) {
    const uint64_t need = size_ + length;
    if (capacity_ < need) {
      uint64_t capacity = capacity_ == 0 ? 1 : capacity_ * 2;
      while (capacity < need) capacity *= 2;
      Grow(capacity);
    }
    size_ = need;
  }
  void PushByte() {
    if (size_ >= capacity_) Grow(capacity_ == 0 ? 1 : capacity_ * 2);
    ++size_;
  }
  // ToString copies the text and a NUL.
  void Finish() { blocks_.push_back(size_ + 1); }
  std::vector<uint64_t> blocks() const { return blocks_; }

 private:
  void Grow(uint64_t capacity) {
    blocks_.push_back(capacity);
    capacity_ = capacity;
  }
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  std::vector<uint64_t> blocks_;
};

// The stand-in's numbering: handles from 1 in the order capabilities are
// issued, skipping every value the scenario pins; pinned capabilities get
// their own value when delivered.
class Handles {
 public:
  explicit Handles(const InitScenario& scenario) {
    for (const Entry& entry : scenario.entries) {
      for (const yhost::CapGrant& cap : entry.message.caps) {
        if (cap.pinned != 0) reserved_.insert(cap.pinned);
      }
    }
  }
  uint64_t Issue(ObjectKind kind, uint64_t pinned = 0) {
    uint64_t handle = pinned;
    if (handle == 0) {
      while (reserved_.contains(next_)) ++next_;
      handle = next_++;
    }
    kinds_[handle] = kind;
    return handle;
  }
  // The result of mapping with `vmas` as the address space.
  uint64_t MapResult(uint64_t vmas) const {
    auto it = kinds_.find(vmas);
    if (it == kinds_.end()) return vrnl::CAP_NOT_FOUND;
    if (it->second != ObjectKind::kAddressSpace) return vrnl::CAP_WRONG_TYPE;
    return vrnl::OK;
  }

 private:
  std::set<uint64_t> reserved_;
  std::map<uint64_t, ObjectKind> kinds_;
  uint64_t next_ = 1;
};

uint64_t TypeOf(const std::vector<uint8_t>& bytes) {
  return yhost::InitTypeOf(bytes);
}

}  // namespace

std::vector<uint64_t> LineAllocations(uint64_t type) {
  BuilderBlocks builder;
  builder.PushRun(sizeof(kLinePrefix) - 1);
  for (size_t i = 0; i < Decimal(type).size(); ++i) builder.PushByte();
  builder.PushRun(sizeof(kLineSuffix) - 1);
  builder.Finish();
  return builder.blocks();
}

Expected Model(const InitScenario& scenario) {
  Expected out;
  Handles handles(scenario);
  handles.Issue(ObjectKind::kPort);  // the init port comes first

  std::deque<const yhost::InitMessage*> queue;
  uint64_t late = 0;
  for (const Entry& entry : scenario.entries) {
    if (entry.message.late) {
      ++late;
    } else {
      queue.push_back(&entry.message);
    }
  }

  bool heap_ready = false;
  uint64_t heap_used = 0;
  auto end = [&](uint64_t status, uint64_t unread) {
    out.status = status;
    out.unread = unread;
    out.calls.push_back({kYennorProcessExit, status});
    return out;
  };

  for (;;) {
    if (queue.empty()) {
      // The poll that finds the port empty releases the late messages,
      // and the drain stops there: they all stay unread.
      out.calls.push_back({kYennorPortPoll, vrnl::EMPTY});
      return end(vrnl::OK, late);
    }
    const yhost::InitMessage& message = *queue.front();
    if (message.bytes.size() > 8 || message.caps.size() > 1) {
      out.calls.push_back({kYennorPortPoll, vrnl::BUFFER_SIZE});
      return end(vrnl::BUFFER_SIZE, queue.size());
    }
    uint64_t cap = 0;
    for (const yhost::CapGrant& grant : message.caps) {
      cap = handles.Issue(grant.kind, grant.pinned);
    }
    queue.pop_front();
    out.calls.push_back({kYennorPortPoll, vrnl::OK});
    if (message.bytes.size() != 8 || message.caps.size() != 1) {
      return end(vrnl::FAILED_PRECONDITION, queue.size());
    }
    const uint64_t type = TypeOf(message.bytes);
    if (int slot = SlotOf(type); slot >= 0) {
      out.slots[slot] = cap;
      continue;
    }
    if (!heap_ready) {
      handles.Issue(ObjectKind::kMemoryObject);
      out.calls.push_back({kYennorMemoryObjectCreate, vrnl::OK});
      const uint64_t mapped = handles.MapResult(out.slots[1]);
      out.calls.push_back({kYennorAddressSpaceMap, mapped});
      if (mapped != vrnl::OK) return end(mapped, queue.size());
      heap_ready = true;
    }
    for (uint64_t block : LineAllocations(type)) {
      // A block must end strictly before the arena does.
      if (block >= kArenaSize - heap_used) {
        return end(kHeapExhausted, queue.size());
      }
      heap_used += block;
    }
    out.lines.push_back(kLinePrefix + Decimal(type) + kLineSuffix);
    out.calls.push_back({kYennorDebug, vrnl::OK});
  }
}

}  // namespace scen
