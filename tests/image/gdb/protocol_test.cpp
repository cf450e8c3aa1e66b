// The gdb server driven by hand over its socket: malformed packets get the
// protocol's answers, a second debugger is refused, Ctrl-C stops the image.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "elf/elf_image.h"
#include "gdb_session.h"

namespace yhost::testing {
namespace {

// A packet framed by hand, so the test does not lean on the server's
// encoder.
std::string Framed(const std::string& payload) {
  unsigned sum = 0;
  for (unsigned char c : payload) sum += c;
  char tail[4];
  std::snprintf(tail, sizeof(tail), "#%02x", sum & 0xff);
  return "$" + payload + tail;
}

// The address of `symbol` (the entry when empty) in `image`, in hex.
std::string AddressIn(const std::string& image, const std::string& symbol) {
  Result<ElfImage> elf = ElfImage::Read(image);
  EXPECT_TRUE(elf) << elf.error();
  if (!elf) return "0";
  uint64_t addr = elf->entry();
  if (!symbol.empty()) {
    const ElfSymbol* found = elf->FindSymbol(symbol);
    EXPECT_TRUE(found) << symbol;
    addr = found ? found->value : 0;
  }
  char text[24];
  std::snprintf(text, sizeof(text), "%llx",
                static_cast<unsigned long long>(addr));
  return text;
}

class Socket {
 public:
  explicit Socket(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)),
              0);
  }
  ~Socket() { close(fd_); }

  // As much of `bytes` as the socket takes without waiting.
  void SendWhatFits(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n =
          send(fd_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT);
      if (n <= 0) return;
      done += n;
    }
  }

  void Send(const std::string& bytes) {
    EXPECT_EQ(send(fd_, bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
  }

  // Reads until `size` bytes have come, the peer closes, or 10 s pass.
  std::string Receive(size_t size) {
    std::string got;
    while (got.size() < size) {
      pollfd fds = {fd_, POLLIN, 0};
      if (poll(&fds, 1, 10000) <= 0) break;
      char buffer[4096];
      ssize_t n =
          recv(fd_, buffer, std::min(sizeof(buffer), size - got.size()), 0);
      if (n <= 0) break;
      got.append(buffer, n);
    }
    return got;
  }

 private:
  int fd_;
};

TEST(GdbProtocol, MalformedPacketsGetTheProtocolsAnswers) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket gdb(run.port());
  struct Case {
    const char* what;
    std::string sent;
    std::string expected;
  };
  const Case cases[] = {
      {"a bad checksum asks for the packet again", "$g#00", "-"},
      {"checksum digits that are not hex", "$g#zz", "-"},
      {"the stop before the first instruction", Framed("?"),
       "+" + Framed("S05")},
      {"an unknown packet gets the empty reply", Framed("vFooBar"),
       "+" + Framed("")},
      {"a memory read with no length", Framed("m201000"), "+" + Framed("E01")},
      {"a memory read in bad hex", Framed("mzz,4"), "+" + Framed("E01")},
      {"a memory read larger than a packet", Framed("m201000,100000"),
       "+" + Framed("E01")},
      {"a memory write whose data is short", Framed("M201000,4:00"),
       "+" + Framed("E01")},
      {"a register past the description", Framed("p99"), "+" + Framed("E01")},
      {"a register write in bad hex", Framed("P0=zz"), "+" + Framed("E01")},
      {"unmapped memory", Framed("m0,8"), "+" + Framed("E0e")},
      {"a watchpoint, which is not served", Framed("Z2,201000,8"),
       "+" + Framed("")},
      {"an address of 17 digits", Framed("m11111111111111111,1"),
       "+" + Framed("E01")},
      {"a packet larger than PacketSize", Framed(std::string(20000, 'a')),
       "+" + Framed("E01")},
  };
  for (const Case& c : cases) {
    gdb.Send(c.sent);
    EXPECT_EQ(gdb.Receive(c.expected.size()), c.expected) << c.what;
  }
  // Stray bytes between packets are ignored, and the session goes on.
  gdb.Send("xyz" + Framed("qC"));
  EXPECT_EQ(gdb.Receive(1 + Framed("QC1").size()), "+" + Framed("QC1"));
  gdb.Send(Framed("k"));
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_NE(result.err.find("yennor-run: gdb: refused a packet of more than "
                            "16384 bytes\n"),
            std::string::npos)
      << result.err;
}

TEST(GdbProtocol, RegistersAreTheAmd64DescriptionsAndWriteBack) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket gdb(run.port());
  gdb.Send(Framed("g"));
  // 16 general registers and rip (8 bytes), eflags and six segments (4),
  // eight x87 (10), eight x87 control (4), sixteen xmm (16), mxcsr (4).
  const size_t hex = 2 * (17 * 8 + 7 * 4 + 8 * 10 + 8 * 4 + 16 * 16 + 4);
  std::string reply = gdb.Receive(1 + 1 + hex + 3);
  ASSERT_EQ(reply.size(), 1 + 1 + hex + 3) << reply;
  // rdi holds the init port at the first instruction: 1.
  EXPECT_EQ(reply.substr(2 + 5 * 16, 16), "0100000000000000");
  gdb.Send(Framed("P5=2a00000000000000"));
  EXPECT_EQ(gdb.Receive(3 + 4), "+" + Framed("OK"));
  gdb.Send(Framed("p5"));
  EXPECT_EQ(gdb.Receive(1 + 20), "+" + Framed("2a00000000000000"));
  gdb.Send(Framed("qXfer:features:read:target.xml:0,40"));
  std::string xml = gdb.Receive(1 + 1 + 0x40 + 3);
  EXPECT_EQ(xml.substr(0, 3), "+$m") << xml;
  EXPECT_NE(xml.find("<?xml"), std::string::npos) << xml;
  gdb.Send(Framed("k"));
  EXPECT_EQ(run.Finish().exit_code, 3);
}

// A breakpoint's int3 is in the image's memory but never in what a read
// shows.
TEST(GdbProtocol, BreakpointsAreHiddenFromMemoryReads) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket gdb(run.port());
  const std::string entry = AddressIn(IMAGE_PROBE_SPIN, "");
  gdb.Send(Framed("m" + entry + ",4"));
  std::string before = gdb.Receive(1 + 12);
  EXPECT_EQ(before.substr(0, 3), "+$e") << "starts with a call";
  gdb.Send(Framed("Z0," + entry + ",1"));
  EXPECT_EQ(gdb.Receive(1 + 4 + 2), "+" + Framed("OK"));
  gdb.Send(Framed("m" + entry + ",4"));
  EXPECT_EQ(gdb.Receive(1 + 12), before);
  gdb.Send(Framed("z0," + entry + ",1"));
  EXPECT_EQ(gdb.Receive(1 + 4 + 2), "+" + Framed("OK"));
  gdb.Send(Framed("k"));
  EXPECT_EQ(run.Finish().exit_code, 3);
}

TEST(GdbProtocol, CtrlCStopsTheRunningImageAsSigint) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket gdb(run.port());
  gdb.Send(Framed("c"));
  EXPECT_EQ(gdb.Receive(1), "+");
  gdb.Send("\x03");
  EXPECT_EQ(gdb.Receive(Framed("S02").size()), Framed("S02"));
  gdb.Send(Framed("k"));
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_NE(result.err.find("in /"), std::string::npos) << result.err;
}

// The packet size offered is the parser's limit, in the protocol's hex.
TEST(GdbProtocol, SupportedOffersThePacketSizeItAccepts) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket gdb(run.port());
  gdb.Send(Framed("qSupported:swbreak+"));
  const std::string reply =
      Framed("PacketSize=4000;qXfer:features:read+;swbreak+");
  EXPECT_EQ(gdb.Receive(1 + reply.size()), "+" + reply);
  gdb.Send(Framed("k"));
  EXPECT_EQ(run.Finish().exit_code, 3);
}

TEST(GdbProtocol, ASecondDebuggerIsRefusedAndTheFirstGoesOn) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket first(run.port());
  first.Send(Framed("?"));
  EXPECT_EQ(first.Receive(1 + 7), "+" + Framed("S05"));
  Socket second(run.port());
  EXPECT_EQ(second.Receive(1), "") << "the second one is hung up on";
  first.Send(Framed("qC"));
  EXPECT_EQ(first.Receive(1 + 7), "+" + Framed("QC1"));
  first.Send(Framed("k"));
  CommandResult result = run.Finish();
  EXPECT_NE(result.err.find("yennor-run: gdb: refused a second connection"),
            std::string::npos)
      << result.err;
}

// A debugger that asks and never reads the answers fills the socket; the
// stand-in waiting for room still ends on Ctrl-C, with its closing line.
TEST(GdbProtocol, ADebuggerThatStopsReadingCannotHoldTheStandIn) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket gdb(run.port());
  // One answered request first: the interrupt must find the stand-in serving
  // this debugger, not still waiting to accept it.
  gdb.Send(Framed("?"));
  EXPECT_EQ(gdb.Receive(1 + 7), "+" + Framed("S05"));
  std::string requests;
  for (int i = 0; i < 20000; ++i) requests += Framed("g");
  gdb.SendWhatFits(requests);
  run.Signal(SIGINT);
  // Should the stand-in hang after all, the test fails instead of hanging.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !done; ++i) usleep(100000);
    if (!done) run.Signal(SIGKILL);
  });
  CommandResult result = run.Finish();
  done = true;
  watchdog.join();
  EXPECT_EQ(result.exit_code, 128 + SIGINT) << result.err;
  EXPECT_NE(result.err.find("yennor-run: failed: interrupted by SIGINT"),
            std::string::npos)
      << result.err;
}

TEST(GdbProtocol, CtrlCWhileWaitingForGdbEndsTheRun) {
  DebugRun run({IMAGE_PROBE_SPIN});
  run.Signal(SIGINT);
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 128 + SIGINT) << result.err;
  EXPECT_TRUE(result.err.ends_with(
      "yennor-run: failed: interrupted while waiting for gdb\n"))
      << result.err;
}

TEST(GdbProtocol, APortThatCannotBeHadIsRefused) {
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(addr);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  CommandResult busy = RunCommand({"--gdb", port, IMAGE_PROBE_SPIN});
  close(taken);
  EXPECT_EQ(busy.exit_code, 4) << busy.err;
  EXPECT_EQ(busy.err, "yennor-run: failed: gdb: cannot listen on 127.0.0.1:" +
                          port + ": Address already in use\n");
  for (const char* bad : {"65536", "-1", "x", ""}) {
    CommandResult run = RunCommand({"--gdb", bad, IMAGE_PROBE_SPIN});
    EXPECT_EQ(run.exit_code, 2) << bad;
    EXPECT_TRUE(
        run.err.starts_with(std::string("yennor-run: bad --gdb '") + bad + "'"))
        << run.err;
  }
}

TEST(GdbProtocol, DetachLetsTheImageRunOnWithoutItsBreakpoints) {
  DebugRun run({IMAGE_CORVANE});
  Socket gdb(run.port());
  gdb.Send(Framed("Z0," + AddressIn(IMAGE_CORVANE, "main") + ",1"));
  EXPECT_EQ(gdb.Receive(1 + 4 + 2), "+" + Framed("OK"));
  gdb.Send(Framed("D"));
  EXPECT_EQ(gdb.Receive(1 + 4 + 2), "+" + Framed("OK"));
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// Without gdb a fault ends the run as it would have undebugged, instead of
// the faulting instruction being retried for good (the time limit would
// then end it as a time-out).
TEST(GdbProtocol, AFaultAfterGdbHasGoneEndsTheRunAsTheFault) {
  DebugRun run({"--timeout", "20", IMAGE_PROBE_NULL_WRITE});
  {
    Socket gdb(run.port());
    gdb.Send(Framed("?"));
    EXPECT_EQ(gdb.Receive(1 + 7), "+" + Framed("S05"));
  }
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_NE(result.err.find("yennor-run: killed by SIGSEGV at "),
            std::string::npos)
      << result.err;
}

// gdb going away lets the image run on to its end, breakpoints removed.
TEST(GdbProtocol, ADebuggerThatGoesAwayLeavesTheImageToRunOn) {
  DebugRun run({IMAGE_CORVANE});
  {
    Socket gdb(run.port());
    gdb.Send(Framed("Z0," + AddressIn(IMAGE_CORVANE, "main") + ",1"));
    EXPECT_EQ(gdb.Receive(1 + 4 + 2), "+" + Framed("OK"));
  }
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace
}  // namespace yhost::testing
