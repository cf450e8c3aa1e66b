// The framing of the GDB remote serial protocol: `$payload#cs` packets,
// acknowledgements and the interrupt byte, read incrementally from a byte
// stream. Pure: no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace yhost::gdb {

// Far above anything gdb sends once told our PacketSize.
constexpr size_t kMaxPayload = 16384;

struct PacketEvent {
  enum class Kind {
    kPacket,       // a whole packet with a good checksum: `payload`
    kAck,          // '+'
    kNack,         // '-': the last reply is to be sent again
    kInterrupt,    // 0x03, Ctrl-C while the image runs
    kBadChecksum,  // answered with '-', so that gdb sends it again
    kOversized,    // more than kMaxPayload bytes before the '#'
  };
  Kind kind;
  std::string payload;
};

class PacketReader {
 public:
  // Appends the events the bytes complete; bytes outside a packet that are
  // none of the above are ignored, as the protocol says.
  void Feed(std::string_view bytes, std::vector<PacketEvent>* events);

 private:
  enum class State { kIdle, kBody, kChecksumHigh, kChecksumLow };
  void Finish(std::vector<PacketEvent>* events);

  State state_ = State::kIdle;
  std::string body_;
  bool oversized_ = false;
  unsigned sum_ = 0;
  int given_ = 0;  // the checksum's digits, -1 once one is not hex
};

// `$payload#cs`, with '$', '#', '}' and '*' escaped as the protocol asks.
std::string EncodePacket(std::string_view payload);

// The value of one hex digit of either case; -1 for any other character.
int HexDigit(char c);

// Two hex digits per byte, of either case, back to the bytes (BytesHex in
// text/hex.h goes the other way); false on an odd length or a digit that
// is not hex.
bool FromHex(std::string_view hex, std::string* bytes);

}  // namespace yhost::gdb
