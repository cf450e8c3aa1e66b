#include "gdb/packet.h"

#include "text/hex.h"

namespace yhost::gdb {
namespace {

constexpr char kInterruptByte = 0x03;
constexpr char kEscape = '}';

}  // namespace

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void PacketReader::Feed(std::string_view bytes,
                        std::vector<PacketEvent>* events) {
  for (char c : bytes) {
    switch (state_) {
      case State::kIdle:
        if (c == '$') {
          state_ = State::kBody;
          body_.clear();
          oversized_ = false;
          sum_ = 0;
        } else if (c == '+') {
          events->push_back({PacketEvent::Kind::kAck, {}});
        } else if (c == '-') {
          events->push_back({PacketEvent::Kind::kNack, {}});
        } else if (c == kInterruptByte) {
          events->push_back({PacketEvent::Kind::kInterrupt, {}});
        }
        break;
      case State::kBody:
        if (c == '#') {
          state_ = State::kChecksumHigh;
          break;
        }
        // A '$' inside a packet starts it over: the first was cut short.
        if (c == '$') {
          body_.clear();
          oversized_ = false;
          sum_ = 0;
          break;
        }
        sum_ = (sum_ + static_cast<unsigned char>(c)) & 0xff;
        if (body_.size() == kMaxPayload)
          oversized_ = true;
        else
          body_ += c;
        break;
      case State::kChecksumHigh:
        given_ = HexDigit(c) < 0 ? -1 : HexDigit(c) << 4;
        state_ = State::kChecksumLow;
        break;
      case State::kChecksumLow:
        given_ = given_ < 0 || HexDigit(c) < 0 ? -1 : given_ | HexDigit(c);
        Finish(events);
        state_ = State::kIdle;
        break;
    }
  }
}

void PacketReader::Finish(std::vector<PacketEvent>* events) {
  if (given_ < 0 || static_cast<unsigned>(given_) != sum_) {
    events->push_back({PacketEvent::Kind::kBadChecksum, {}});
  } else if (oversized_) {
    events->push_back({PacketEvent::Kind::kOversized, {}});
  } else {
    events->push_back({PacketEvent::Kind::kPacket, std::move(body_)});
  }
  body_.clear();
}

std::string EncodePacket(std::string_view payload) {
  std::string out = "$";
  unsigned sum = 0;
  auto put = [&](char c) {
    out += c;
    sum += static_cast<unsigned char>(c);
  };
  for (char c : payload) {
    if (c == '$' || c == '#' || c == kEscape || c == '*') {
      put(kEscape);
      put(static_cast<char>(c ^ 0x20));
    } else {
      put(c);
    }
  }
  return out + '#' + ByteHex(sum);
}

bool FromHex(std::string_view hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  bytes->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    *bytes += static_cast<char>(high << 4 | low);
  }
  return true;
}

}  // namespace yhost::gdb
