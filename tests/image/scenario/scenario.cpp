#include "scenario.h"

#include <set>
#include <sstream>

#include "text/hex.h"

namespace scen {
namespace {

using yhost::Hex;
using yhost::ObjectKind;

// Any kind at random, table order fixing what a seed draws.
ObjectKind AnyKind(Rng& rng) {
  const auto kinds = yhost::AllObjectKinds();
  return kinds[rng.Below(kinds.size())];
}

// Types next to the known ones, at the edges of the digit counts, and the
// extremes: the ones a matching or printing mistake would get wrong.
constexpr uint64_t kAwkwardTypes[] = {
    0,
    7,
    9,
    10,
    0x3FFFFFFF,
    0x40000002,
    0x40000100,
    0x41000001,
    0x42000004,
    0x140000000,
    0x4000000040000000,
    0x8000000000000000,
    9999999999,
    10000000000,
    99999999999,
    100000000000,
    9999999999999999999u,
    10000000000000000000u,
    UINT64_MAX,
};

uint64_t PowerOfTen(unsigned exponent) {
  uint64_t value = 1;
  for (unsigned i = 0; i < exponent; ++i) value *= 10;
  return value;
}

// A type of no slot, with exactly `digits` decimal digits (1 to 20).
uint64_t UnknownTypeOfDigits(Rng& rng, unsigned digits) {
  for (;;) {
    uint64_t low = digits == 1 ? 0 : PowerOfTen(digits - 1);
    uint64_t high = digits == 20 ? UINT64_MAX : PowerOfTen(digits) - 1;
    uint64_t type = rng.Between(low, high);
    if (SlotOf(type) < 0) return type;
  }
}

uint64_t UnknownType(Rng& rng) {
  if (rng.Chance(15)) {
    return kAwkwardTypes[rng.Below(std::size(kAwkwardTypes))];
  }
  return UnknownTypeOfDigits(rng, static_cast<unsigned>(rng.Between(1, 20)));
}

// Handle values for pinned capabilities: distinct, either among the first
// handles the stand-in would issue itself (a range that widens as pins are
// taken) or anywhere in 64 bits.
class Pins {
 public:
  Pins(Rng& rng) : rng_(rng), wide_(rng.Chance(40)) {}

  uint64_t Take() {
    for (;;) {
      uint64_t pin = wide_ && rng_.Chance(70)
                         ? (rng_.Chance(10) ? UINT64_MAX - rng_.Below(3)
                                            : rng_.Between(1, UINT64_MAX))
                         : rng_.Between(1, 64 + 2 * used_.size());
      if (used_.insert(pin).second) return pin;
    }
  }

 private:
  Rng& rng_;
  bool wide_;
  std::set<uint64_t> used_;
};

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed), pins_(rng_) {
    scenario_.seed = seed;
    unsigned mode = static_cast<unsigned>(rng_.Below(100));
    pin_percent_ = mode < 45 ? 100 : mode < 70 ? 0 : 50;
  }

  InitScenario Run() {
    unsigned shape = static_cast<unsigned>(rng_.Below(100));
    if (shape < 8) {
      ArenaEdge();
    } else if (shape < 20) {
      LongRun();
    } else if (shape < 33) {
      Few();
    } else {
      Ordinary();
    }
    return scenario_;
  }

 private:
  uint64_t MaybePin() { return rng_.Chance(pin_percent_) ? pins_.Take() : 0; }

  void Add(Entry entry) { scenario_.entries.push_back(std::move(entry)); }

  void AddTyped(uint64_t type, ObjectKind kind, bool late = false) {
    Add(Typed(type, kind, MaybePin(), late));
  }

  // A known type, mostly with its own kind of capability.
  void AddKnown(bool late = false) {
    uint64_t type = kInitTypes[rng_.Below(7)];
    ObjectKind kind =
        rng_.Chance(85) ? yhost::KindForInitType(type) : AnyKind(rng_);
    AddTyped(type, kind, late);
  }

  void AddUnknown(bool late = false) {
    ObjectKind kind = rng_.Chance(80) ? ObjectKind::kEndpoint : AnyKind(rng_);
    AddTyped(UnknownType(rng_), kind, late);
  }

  // A message of 0 to 16 bytes and 0 to 2 capabilities, biased towards the
  // shapes next to the one well-formed shape.
  void AddRaw() {
    static constexpr struct {
      uint8_t bytes, caps;
    } kShapes[] = {{8, 0},  {4, 1}, {0, 0}, {0, 1},  {7, 1}, {9, 1},
                   {16, 1}, {8, 2}, {0, 2}, {16, 2}, {8, 1}, {8, 1}};
    size_t bytes, caps;
    if (rng_.Chance(60)) {
      const auto& shape = kShapes[rng_.Below(std::size(kShapes))];
      bytes = shape.bytes;
      caps = shape.caps;
    } else {
      bytes = rng_.Below(17);
      caps = rng_.Below(3);
    }
    uint64_t type =
        rng_.Chance(50) ? kInitTypes[rng_.Below(7)] : UnknownType(rng_);
    const std::vector<uint8_t> type_bytes = yhost::InitTypeBytes(type);
    std::vector<uint8_t> data;
    for (size_t i = 0; i < bytes; ++i) {
      data.push_back(i < 8 ? type_bytes[i] : static_cast<uint8_t>(rng_.Next()));
    }
    Add(Raw(std::move(data), static_cast<int>(caps)));
  }

  // The address-space message, in one of the ways it can go wrong.
  void AddSelfVmas() {
    unsigned how = static_cast<unsigned>(rng_.Below(100));
    if (how < 65) {
      AddTyped(kSelfVmasType, ObjectKind::kAddressSpace);
    } else if (how < 80) {
      AddTyped(kSelfVmasType, AnyKind(rng_));
    } else if (how < 90) {
      Add(Raw(yhost::InitTypeBytes(kSelfVmasType),
              1));  // an endpoint in the slot
    } else {
      AddTyped(kSelfVmasType, ObjectKind::kAddressSpace, /*late=*/true);
    }
  }

  void AddAny() {
    unsigned what = static_cast<unsigned>(rng_.Below(100));
    if (what < 38) {
      AddKnown();
    } else if (what < 75) {
      AddUnknown();
    } else if (what < 90) {
      AddRaw();
    } else if (rng_.Chance(50)) {
      AddKnown(/*late=*/true);
    } else {
      AddUnknown(/*late=*/true);
    }
  }

  // Up to two dozen messages of every sort, the address space early, late,
  // twice or not at all.
  void Ordinary() {
    size_t count = rng_.Below(25);
    unsigned vmas = static_cast<unsigned>(rng_.Below(100));
    size_t vmas_at = vmas < 40 ? rng_.Below(3) : rng_.Below(count + 1);
    bool twice = rng_.Chance(10);
    for (size_t i = 0; i <= count; ++i) {
      if (vmas < 85 && i == vmas_at) AddSelfVmas();
      if (twice && i == count / 2) AddSelfVmas();
      if (i < count) AddAny();
    }
    // Duplicates: copy a few types already queued, with fresh capabilities.
    size_t copies = rng_.Chance(30) ? rng_.Between(1, 3) : 0;
    for (size_t i = 0; i < copies && !scenario_.entries.empty(); ++i) {
      const Entry& from =
          scenario_.entries[rng_.Below(scenario_.entries.size())];
      if (from.raw) continue;
      const uint64_t type = yhost::InitTypeOf(from.message.bytes);
      size_t at = rng_.Below(scenario_.entries.size() + 1);
      Entry copy = Typed(type, from.message.caps[0].kind, MaybePin());
      scenario_.entries.insert(scenario_.entries.begin() + at, copy);
    }
  }

  // Zero to three messages, each possibly malformed.
  void Few() {
    size_t count = rng_.Below(4);
    for (size_t i = 0; i < count; ++i) {
      if (rng_.Chance(40)) {
        AddRaw();
      } else if (rng_.Chance(30)) {
        AddSelfVmas();
      } else {
        AddAny();
      }
    }
  }

  // Hundreds of unexpected types after the address space: enough, often,
  // to exhaust the heap, with known and malformed messages mixed in.
  void LongRun() {
    if (!rng_.Chance(10)) AddSelfVmas();
    size_t count = rng_.Between(300, 700);
    unsigned digits =
        rng_.Chance(50) ? static_cast<unsigned>(rng_.Between(1, 20)) : 0;
    for (size_t i = 0; i < count; ++i) {
      if (rng_.Chance(2)) {
        AddAny();
        continue;
      }
      uint64_t type =
          digits != 0 ? UnknownTypeOfDigits(rng_, digits) : UnknownType(rng_);
      AddTyped(type, ObjectKind::kEndpoint);
    }
    if (rng_.Chance(30)) AddKnown();
  }

  // Lines whose blocks fill the arena to its last few bytes, then one whose
  // String is exactly the room left (refused: a block must end before the
  // arena does) or one byte less (the last line that fits). A line of a
  // d-digit type takes 131 + d bytes in all.
  void ArenaEdge() {
    AddTyped(kSelfVmasType, ObjectKind::kAddressSpace);
    constexpr uint64_t kArena = 0x10000, kFirstBlocks = 32 + 64;
    const uint64_t lines = rng_.Between(434, 495);
    // After the lines, 132 to 151 bytes are left: room for the two builder
    // blocks and a String of 36 to 55 bytes.
    const uint64_t total = rng_.Between(kArena - 151, kArena - 132);
    std::vector<unsigned> digits(lines, 1);
    for (uint64_t extra = total - 132 * lines; extra > 0;) {
      unsigned& d = digits[rng_.Below(lines)];
      if (d < 20) {
        ++d;
        --extra;
      }
    }
    for (unsigned d : digits) {
      if (rng_.Chance(3)) AddKnown();
      AddTyped(UnknownTypeOfDigits(rng_, d), ObjectKind::kEndpoint);
    }
    const uint64_t string_room = kArena - total - kFirstBlocks;
    const uint64_t last = string_room - 35 - (rng_.Chance(50) ? 0 : 1);
    if (last >= 1 && last <= 20) {
      AddTyped(UnknownTypeOfDigits(rng_, static_cast<unsigned>(last)),
               ObjectKind::kEndpoint);
    }
    for (uint64_t i = rng_.Below(3); i > 0; --i) AddAny();
  }

  Rng rng_;
  Pins pins_;
  unsigned pin_percent_ = 0;
  InitScenario scenario_;
};

}  // namespace

const char* const kSlotNames[7] = {
    "gSelfProcCap",
    "gSelfVmasCap",
    "gInitEndpointCap",
    "gBootVessirVmmoCap",
    "gBootQuellmereVmmoCap",
    "gBootPciVmmoCap",
    "gBootFramebufferVmmoCap",
};

int SlotOf(uint64_t type) {
  for (int i = 0; i < 7; ++i) {
    if (kInitTypes[i] == type) return i;
  }
  return -1;
}

Entry Typed(uint64_t type, yhost::ObjectKind kind, uint64_t pin, bool late) {
  Entry entry;
  entry.message.bytes = yhost::InitTypeBytes(type);
  entry.message.caps = {yhost::CapGrant{kind, pin}};
  entry.message.late = late;
  return entry;
}

Entry Raw(std::vector<uint8_t> bytes, int caps) {
  Entry entry;
  entry.raw = true;
  entry.message.bytes = std::move(bytes);
  entry.message.caps.assign(caps, yhost::CapGrant{ObjectKind::kEndpoint, 0});
  return entry;
}

InitScenario Generate(uint64_t seed) { return Generator(seed).Run(); }

yhost::Scenario ToKernelScenario(const InitScenario& scenario) {
  yhost::Scenario out;
  for (const Entry& entry : scenario.entries) {
    out.messages.push_back(entry.message);
  }
  return out;
}

namespace {

uint64_t TypeOf(const Entry& entry) {
  return yhost::InitTypeOf(entry.message.bytes);
}

std::string Option(const Entry& entry) {
  std::ostringstream out;
  if (entry.raw) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out << "--raw=";
    for (uint8_t byte : entry.message.bytes) {
      out << kDigits[byte >> 4] << kDigits[byte & 15];
    }
    out << ":" << entry.message.caps.size();
    return out.str();
  }
  const yhost::CapGrant& cap = entry.message.caps[0];
  out << (entry.message.late ? "--late=" : "--msg=") << Hex(TypeOf(entry))
      << ":" << yhost::KindName(cap.kind);
  if (cap.pinned != 0) out << "@" << cap.pinned;
  return out.str();
}

}  // namespace

std::vector<std::string> MessageOptions(const InitScenario& scenario) {
  if (scenario.entries.empty()) return {"--empty"};
  std::vector<std::string> options;
  for (const Entry& entry : scenario.entries) options.push_back(Option(entry));
  return options;
}

std::string Describe(const InitScenario& scenario) {
  constexpr size_t kShown = 20;
  std::ostringstream out;
  const size_t n = scenario.entries.size();
  out << n << " message" << (n == 1 ? "" : "s") << "\n";
  for (size_t i = 0; i < n; ++i) {
    if (n > 2 * kShown && i == kShown) {
      out << "  ... " << n - 2 * kShown << " more ...\n";
      i = n - kShown;
    }
    const Entry& entry = scenario.entries[i];
    out << "  " << i << ": " << Option(entry);
    if (!entry.raw) out << "  (type " << TypeOf(entry) << ")";
    out << "\n";
  }
  return out.str();
}

uint64_t Rng::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

uint64_t Rng::Below(uint64_t bound) {
  // Rejection keeps the result uniform.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  for (;;) {
    uint64_t value = Next();
    if (value < limit) return value % bound;
  }
}

uint64_t Rng::Between(uint64_t low, uint64_t high) {
  if (low == 0 && high == UINT64_MAX) return Next();
  return low + Below(high - low + 1);
}

}  // namespace scen
