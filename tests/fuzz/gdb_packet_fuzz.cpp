// The gdb packet reader and command parser on any byte stream: the same
// events however the stream is cut into reads, every packet within its
// bound, every parsed command within the limits it promises, and a packet
// the stand-in encodes read back as it was.
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "gdb/command.h"
#include "gdb/packet.h"
#include "text/hex.h"

namespace {

using yhost::gdb::Command;
using yhost::gdb::PacketEvent;

[[noreturn]] void Differ(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "model difference: %s on \"%s\"\n", what,
               vrnl_fuzz::Printable(bytes).c_str());
  std::abort();
}

bool SameEvents(const std::vector<PacketEvent>& a,
                const std::vector<PacketEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].payload != b[i].payload) return false;
  return true;
}

void CheckCommand(std::string_view payload) {
  Command c = yhost::gdb::ParseCommand(payload);
  using Kind = Command::Kind;
  if ((c.kind == Kind::kReadMemory || c.kind == Kind::kWriteMemory) &&
      c.length > yhost::gdb::kMaxTransfer)
    Differ("a transfer past its limit", payload);
  if (c.kind == Kind::kWriteMemory && c.data.size() != c.length)
    Differ("a memory write whose data is not its length", payload);
  if (c.kind == Kind::kWriteRegister && c.data.empty())
    Differ("a register write without data", payload);
  if (c.kind == Kind::kContinue && c.signal > 0xff)
    Differ("a signal past a byte", payload);
}

// A payload free of the framing's special bytes goes through encoding and
// the reader unchanged.
void CheckRoundTrip(std::string_view payload) {
  if (payload.find_first_of("$#}*") != std::string_view::npos) return;
  std::vector<PacketEvent> events;
  yhost::gdb::PacketReader reader;
  reader.Feed(yhost::gdb::EncodePacket(payload), &events);
  if (events.size() != 1 || events[0].kind != PacketEvent::Kind::kPacket ||
      events[0].payload != payload)
    Differ("an encoded packet read back differently", payload);
  std::string bytes;
  if (!yhost::gdb::FromHex(yhost::BytesHex(payload), &bytes) ||
      bytes != payload)
    Differ("hex that does not read back", payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrnl_fuzz::Input input(data, size);
  const uint8_t cut = input.Byte();
  const std::string stream = input.Rest();

  std::vector<PacketEvent> whole;
  yhost::gdb::PacketReader reader;
  reader.Feed(stream, &whole);

  // The same stream in reads of 1 to 16 bytes, as a socket may give it.
  std::vector<PacketEvent> pieces;
  yhost::gdb::PacketReader piecewise;
  const size_t step = cut % 16 + 1;
  for (size_t at = 0; at < stream.size(); at += step)
    piecewise.Feed(std::string_view(stream).substr(at, step), &pieces);
  if (!SameEvents(whole, pieces)) Differ("events depend on the reads", stream);

  for (const PacketEvent& e : whole) {
    if (e.payload.size() > yhost::gdb::kMaxPayload)
      Differ("a payload past its bound", e.payload);
    if (e.kind == PacketEvent::Kind::kPacket) {
      CheckCommand(e.payload);
      CheckRoundTrip(e.payload);
    }
  }
  return 0;
}
