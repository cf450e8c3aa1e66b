#include "run/message_spec.h"

#include <charconv>

#include "kernel/heap_block.h"
#include "kernel/init_types.h"
#include "kernel/objects.h"
#include "text/name_list.h"

namespace yhost {
namespace {

Result<CapGrant> ParseCap(std::string_view text) {
  std::string_view kind = text.substr(0, text.find('@'));
  std::optional<ObjectKind> known = FindKind(kind);
  if (!known) {
    return Fail("unknown capability kind '" + std::string(kind) + "' (" +
                OneOf(KindNames()) + ")");
  }
  CapGrant grant{*known, 0};
  if (kind.size() == text.size()) return grant;
  std::optional<uint64_t> pinned = ParseNumber(text.substr(kind.size() + 1));
  if (!pinned || *pinned == 0) {
    return Fail("bad handle in '" + std::string(text) + "' (a number from 1)");
  }
  grant.pinned = *pinned;
  return grant;
}

std::optional<uint8_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

bool ParseHexBytes(std::string_view hex, std::vector<uint8_t>* bytes) {
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    std::optional<uint8_t> high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (!high || !low) return false;
    bytes->push_back(static_cast<uint8_t>(*high << 4 | *low));
  }
  return true;
}

}  // namespace

std::optional<uint64_t> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, err] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || err != std::errc() || stop != end) return std::nullopt;
  return value;
}

Result<InitMessage> ParseTypedMessage(std::string_view text) {
  size_t colon = text.find(':');
  const std::string_view type_text = text.substr(0, colon);
  std::optional<uint64_t> type = ParseNumber(type_text);
  if (const InitType* known = FindInitTypeByName(type_text)) type = known->type;
  if (!type) {
    return Fail(
        "bad message type in '" + std::string(text) +
        "' (a number or a known type's name: " + OneOf(InitTypeNames()) + ")");
  }
  InitMessage message;
  message.bytes = InitTypeBytes(*type);
  if (colon == std::string_view::npos) {
    message.caps.push_back({KindForInitType(*type), 0});
    return message;
  }
  message.caps.push_back(YHOST_TRY(ParseCap(text.substr(colon + 1))));
  return message;
}

Result<InitMessage> ParseRawMessage(std::string_view text) {
  size_t colon = text.find(':');
  InitMessage message;
  if (!ParseHexBytes(text.substr(0, colon), &message.bytes)) {
    return Fail("bad hex bytes in '" + std::string(text) +
                "' (pairs of digits)");
  }
  uint64_t count = 1;
  if (colon != std::string_view::npos) {
    std::optional<uint64_t> n = ParseNumber(text.substr(colon + 1));
    if (!n || *n > kMaxMessageCaps) {
      return Fail("bad capability count in '" + std::string(text) +
                  "' (at most " + std::to_string(kMaxMessageCaps) + ")");
    }
    count = *n;
  }
  message.caps.assign(count, CapGrant{ObjectKind::kEndpoint, 0});
  return message;
}

uint64_t MessageCost(const InitMessage& message) {
  const uint64_t num_bytes = message.bytes.size();
  const uint64_t num_caps = message.caps.size();
  // The scenario's copy: a slot of its vector, which may be twice its size
  // while it grows, and a block each for bytes and grants. The copies of a
  // repeated message share one, so this is the most a message costs.
  uint64_t cost = 2 * sizeof(InitMessage) + HeapBlock(num_bytes) +
                  HeapBlock(num_caps * sizeof(CapGrant));
  // The kernel's: a 32-byte head, and unless the message fits it (8 bytes,
  // one capability), a body with blocks of its own.
  cost += 32;
  if (num_bytes > 8 || num_caps > 1)
    cost +=
        48 + HeapBlock(num_bytes) + HeapBlock(num_caps * sizeof(Capability));
  // Each capability's object, in a vector that may be twice its size.
  return cost + num_caps * 2 * sizeof(Object);
}

}  // namespace yhost
