// The call table, expanded from YENNOR_CALLS so that it cannot drift from
// the records the image builds.
#include "kernel/call_table.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "text/hex.h"
#include "varnel/status/error.h"
#include "ycall.h"

namespace yhost {
namespace {

struct Answer {
  uint64_t number;
  uint64_t result;
};

// CallInfo::answer of the calls that have one: a reader drains a port by
// polling until it is empty.
constexpr Answer kAnswers[] = {{kYennorPortPoll, vrnl::EMPTY}};

constexpr uint64_t AnswerOf(uint64_t number) {
  for (const Answer& answer : kAnswers) {
    if (answer.number == number) return answer.result;
  }
  return vrnl::OK;
}

constexpr CallInfo WithOutWords(CallInfo info) {
  for (int i = 0; i < info.field_count; ++i) {
    if (info.fields[i].is_out_word) info.out_words |= 1u << i;
  }
  return info;
}

#define Y_CALL_FIELD(type, name, ...)                                    \
  CallField {                                                            \
#name, std::is_pointer_v < type>, std::is_same_v < type, uint64_t*>, \
        Y_FIELD_SPEC(__VA_ARGS__)                                        \
  }
#define Y_ONE(type, name, ...) 1
#define Y_PLUS() +
#define Y_CALL_INFO(name, doc, ...)                                       \
  WithOutWords(CallInfo{kYennor##name,                                    \
                        "Y" #name,                                        \
                        doc,                                              \
                        sizeof(Y##name##Req),                             \
                        Y_FOR_EACH(Y_ONE, Y_PLUS, __VA_ARGS__),           \
                        {Y_FOR_EACH(Y_CALL_FIELD, Y_COMMA, __VA_ARGS__)}, \
                        AnswerOf(kYennor##name)}),

constexpr CallInfo kCalls[] = {YENNOR_CALLS(Y_CALL_INFO)};

#undef Y_CALL_INFO
#undef Y_PLUS
#undef Y_ONE
#undef Y_CALL_FIELD

#define Y_CALL_NUMBER(name, number, call_class) \
  CallNumber{number, "kYennor" #name, #call_class},
constexpr CallNumber kCallNumbers[] = {YENNOR_CALL_NUMBERS(Y_CALL_NUMBER)};
#undef Y_CALL_NUMBER

// Every kernel call looks its number up, often more than once: a number
// below kIndexed finds its entry through a table of positions, one plus
// the entry's index (0 for none), without a scan of the entries.
constexpr uint64_t kIndexed = 0x100;

template <typename Entry, size_t N>
constexpr std::array<uint8_t, kIndexed> PositionsOf(const Entry (&table)[N]) {
  static_assert(N < 0x100);
  std::array<uint8_t, kIndexed> positions{};
  for (size_t i = 0; i < N; ++i) {
    if (table[i].number < kIndexed) positions[table[i].number] = i + 1;
  }
  return positions;
}

constexpr std::array<uint8_t, kIndexed> kCallPositions = PositionsOf(kCalls);
constexpr std::array<uint8_t, kIndexed> kNumberPositions =
    PositionsOf(kCallNumbers);

template <typename Entry, size_t N>
const Entry* Find(const Entry (&table)[N],
                  const std::array<uint8_t, kIndexed>& positions,
                  uint64_t number) {
  if (number < kIndexed)
    return positions[number] == 0 ? nullptr : &table[positions[number] - 1];
  for (const Entry& entry : table) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

}  // namespace

std::span<const CallInfo> AllCalls() { return kCalls; }

const CallInfo* FindCall(uint64_t number) {
  return Find(kCalls, kCallPositions, number);
}

std::span<const CallNumber> AllCallNumbers() { return kCallNumbers; }

const char* CallNumberName(uint64_t number) {
  const CallNumber* entry = Find(kCallNumbers, kNumberPositions, number);
  // The constant is a whole literal, so its data ends in a NUL.
  return entry == nullptr ? nullptr : entry->constant.data();
}

std::optional<uint64_t> CallNumberByName(std::string_view name) {
  if (name.starts_with('Y')) name.remove_prefix(1);
  for (const CallNumber& entry : kCallNumbers) {
    if (entry.name() == name) return entry.number;
  }
  return std::nullopt;
}

std::vector<std::string_view> CallNames() {
  std::vector<std::string_view> names;
  for (const CallNumber& entry : kCallNumbers) names.push_back(entry.name());
  return names;
}

std::vector<std::string_view> CallClasses() {
  std::vector<std::string_view> classes;
  for (const CallNumber& entry : kCallNumbers) {
    if (std::find(classes.begin(), classes.end(), entry.call_class) ==
        classes.end())
      classes.push_back(entry.call_class);
  }
  return classes;
}

std::optional<std::string_view> CallName(uint64_t number) {
  if (const CallInfo* info = FindCall(number)) return info->name;
  if (const char* name = CallNumberName(number)) return name;
  return std::nullopt;
}

std::string CallLabel(uint64_t number) {
  const std::optional<std::string_view> name = CallName(number);
  return name ? std::string(*name) : "call " + Hex(number);
}

}  // namespace yhost
