#include "fuzz/mutator.h"

#include <algorithm>

#include "kernel/object_kind.h"

namespace yhost::fuzz {
namespace {

// Counts where a program's arithmetic and the stand-in's limits turn:
// powers of two and their neighbours, and the ports there may be.
constexpr uint64_t kCounts[] = {1,    2,    3,    7,    8,    9,     15,   16,
                                17,   31,   32,   33,   63,   64,    65,   127,
                                128,  129,  255,  256,  257,  511,   512,  513,
                                1000, 1023, 1024, 1025, 2047, 2048,  4094, 4095,
                                4096, 4097, 8191, 8192, 9999, 10'000};

// Byte lengths a message's reader may treat apart.
constexpr uint64_t kLengths[] = {0,  1,  4,  7,  8,   9,   15,   16,
                                 17, 24, 32, 64, 255, 256, 4096, 65536};

// Values worth a byte or a word anywhere.
constexpr uint64_t kInteresting[] = {
    0,           1,          0x7f,
    0x80,        0xff,       0x7fffffff,
    0x80000000,  0xffffffff, 0x7fffffffffffffff,
    ~uint64_t{0}};

// One mutant in this many takes a count to its limit, or to a count drawn
// up to it: millions of messages, a run that may last the whole time
// limit, so rare enough that the search stays fast on average.
constexpr uint64_t kToTheLimitOneIn = 100'000;

void PutLittleEndian(std::vector<uint8_t>& bytes, size_t at, uint64_t value,
                     size_t size) {
  if (bytes.size() < at + size) bytes.resize(at + size);
  for (size_t i = 0; i < size; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

}  // namespace

Mutator::Mutator(Dictionary dictionary, uint64_t seed)
    : dictionary_(std::move(dictionary)), rng_(seed), limit_rng_(~seed) {}

uint64_t Mutator::Pick(const std::vector<uint64_t>& values) {
  return values.empty() ? rng_() : values[Below(values.size())];
}

uint64_t Mutator::RandomType() {
  switch (Below(4)) {
    case 0:
    case 1:
      return Pick(dictionary_.init_types);
    case 2:
      if (!dictionary_.immediates.empty()) return Pick(dictionary_.immediates);
      [[fallthrough]];
    default:
      return OneIn(2) ? rng_() : kInteresting[Below(std::size(kInteresting))];
  }
}

uint64_t Mutator::RandomCount(uint64_t now) {
  switch (Below(4)) {
    case 0:
      return now + 1;
    case 1:
      return std::max<uint64_t>(1, now - 1);
    case 2:
      return OneIn(2) ? now * 2 : std::max<uint64_t>(1, now / 2);
    default:
      // The large counts cost long runs: drawn less often.
      return kCounts[Below(OneIn(4) ? std::size(kCounts) : 20)];
  }
}

CapGrant Mutator::RandomCap() {
  const std::span<const ObjectKind> kinds = AllObjectKinds();
  CapGrant grant{kinds[Below(kinds.size())]};
  if (OneIn(4)) grant.pinned = OneIn(2) ? 1 + Below(32) : 1 + Below(1 << 20);
  return grant;
}

InitMessage Mutator::RandomMessage() {
  InitMessage message;
  if (OneIn(4)) {
    message.bytes.resize(OneIn(4) ? kLengths[Below(std::size(kLengths))]
                                  : Below(25));
    for (uint8_t& byte : message.bytes) byte = uint8_t(rng_());
    for (uint64_t n = Below(4); n > 0; --n) message.caps.push_back(RandomCap());
  } else {
    const uint64_t type = RandomType();
    message.bytes = InitTypeBytes(type);
    message.caps.push_back({KindForInitType(type)});
  }
  message.late = OneIn(8);
  return message;
}

Injection Mutator::RandomInjection() {
  Injection injection;
  injection.number = Pick(dictionary_.calls);
  injection.error = OneIn(8) ? rng_() : Pick(dictionary_.errors);
  injection.first =
      OneIn(2) ? 1 + Below(8) : kCounts[Below(std::size(kCounts))];
  injection.onward = OneIn(2);
  return injection;
}

void Mutator::MutateBytes(std::vector<uint8_t>& bytes) {
  // Readers test the first bytes first: half the changes go to the first
  // eight.
  const size_t reach =
      OneIn(2) ? std::min<size_t>(bytes.size(), 8) : bytes.size();
  const size_t at = reach == 0 ? 0 : Below(reach);
  switch (Below(8)) {
    case 0:
      if (!bytes.empty()) bytes[at] ^= uint8_t(1 << Below(8));
      break;
    case 1:
      if (!bytes.empty()) bytes[at] = uint8_t(rng_());
      break;
    case 2:
    case 3:
      // A byte the image compares with, where it may look.
      if (!bytes.empty()) bytes[at] = uint8_t(Pick(dictionary_.immediates));
      break;
    case 4: {
      // A constant, as wide as the image might read it.
      const size_t size = size_t{1} << Below(4);
      const uint64_t value = OneIn(2)
                                 ? Pick(dictionary_.immediates)
                                 : kInteresting[Below(std::size(kInteresting))];
      PutLittleEndian(bytes, at, value, size);
      break;
    }
    case 5:
      bytes.resize(OneIn(2) ? kLengths[Below(std::size(kLengths))]
                            : Below(bytes.size() + 9));
      break;
    case 6:
      bytes.insert(bytes.begin() + (bytes.empty() ? 0 : at), uint8_t(rng_()));
      break;
    default:
      if (!bytes.empty()) bytes.erase(bytes.begin() + at);
      break;
  }
  if (bytes.size() > kMaxMessageBytes) bytes.resize(kMaxMessageBytes);
}

void Mutator::MutateCaps(std::vector<CapGrant>& caps) {
  const size_t at = caps.empty() ? 0 : Below(caps.size());
  switch (Below(4)) {
    case 0:
      if (caps.size() < kMaxMessageCaps)
        caps.insert(caps.begin() + at, RandomCap());
      break;
    case 1:
      if (!caps.empty()) caps.erase(caps.begin() + at);
      break;
    case 2:
      if (!caps.empty()) caps[at].kind = RandomCap().kind;
      break;
    default:
      if (!caps.empty())
        caps[at].pinned = caps[at].pinned ? 0 : RandomCap().pinned;
      break;
  }
}

void Mutator::MutateMessage(CaseMessage& m) {
  switch (Below(8)) {
    case 0: {
      const uint64_t type = RandomType();
      if (m.message.bytes.size() < 8) m.message.bytes.resize(8);
      PutLittleEndian(m.message.bytes, 0, type, 8);
      break;
    }
    case 1:
    case 2:
    case 3:
    case 4:
      MutateBytes(m.message.bytes);
      break;
    case 5:
      MutateCaps(m.message.caps);
      break;
    case 6:
      m.count = RandomCount(m.count);
      break;
    default:
      m.message.late = !m.message.late;
      break;
  }
}

void Mutator::MutateInjections(std::vector<Injection>& injections) {
  if (injections.empty() || OneIn(3)) {
    injections.push_back(RandomInjection());
    return;
  }
  Injection& injection = injections[Below(injections.size())];
  switch (Below(5)) {
    case 0:
      injection.first = RandomCount(injection.first);
      break;
    case 1:
      injection.error = RandomInjection().error;
      break;
    case 2:
      injection.number = RandomInjection().number;
      break;
    case 3:
      injection.onward = !injection.onward;
      break;
    default:
      injections.erase(injections.begin() + Below(injections.size()));
      break;
  }
}

void Mutator::MutateOnce(FuzzCase& c, const FuzzCase* other) {
  std::vector<CaseMessage>& messages = c.messages;
  const size_t at = Below(messages.size() + 1);
  // Half the changes are within one message, where most of a program's
  // tests look.
  switch (Below(10)) {
    case 0:
      messages.insert(messages.begin() + at, {RandomMessage(), 1});
      break;
    case 1:
      if (!messages.empty())
        messages.erase(messages.begin() + Below(messages.size()));
      break;
    case 2:
      if (!messages.empty())
        messages.insert(messages.begin() + at,
                        messages[Below(messages.size())]);
      break;
    case 3:
      MutateInjections(c.injections);
      break;
    case 4:
      if (other && !other->messages.empty()) {
        const size_t from = Below(other->messages.size());
        const size_t to = from + 1 + Below(other->messages.size() - from);
        messages.insert(messages.begin() + at, other->messages.begin() + from,
                        other->messages.begin() + to);
        break;
      }
      [[fallthrough]];
    default:
      if (messages.empty())
        messages.push_back({RandomMessage(), 1});
      else
        MutateMessage(messages[Below(messages.size())]);
      break;
  }
}

FuzzCase Mutator::ToTheLimit(const FuzzCase& base) {
  FuzzCase mutant = base;
  const size_t i = Below(mutant.messages.size());
  const uint64_t most = MaxCount(mutant, i);
  mutant.messages[i].count = OneIn(2) ? most : most - Below(most);
  return mutant;
}

FuzzCase Mutator::Mutate(const FuzzCase& base, const FuzzCase* other) {
  if (!base.messages.empty() && limit_rng_() % kToTheLimitOneIn == 0)
    return ToTheLimit(base);
  // An ordinary mutant queues no more than a case may, or than its base
  // when that came from a count at its limit.
  const uint64_t most = std::max(kMaxCaseMessages, MessageCount(base));
  // A mutant over a limit is drawn again; the limits are wide, so few are.
  for (int attempt = 0; attempt < 16; ++attempt) {
    FuzzCase mutant = base;
    for (uint64_t n = 1 + Below(4); n > 0; --n) MutateOnce(mutant, other);
    if (MessageCount(mutant) <= most && CheckCase(mutant)) return mutant;
  }
  return base;
}

}  // namespace yhost::fuzz
