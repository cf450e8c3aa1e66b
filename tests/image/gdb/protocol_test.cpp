// The gdb server driven by hand over its socket: malformed packets get the
// protocol's answers, a second debugger is refused, Ctrl-C stops the image.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>

#include "gdb_client.h"
#include "gdb_session.h"

namespace yhost::testing {
namespace {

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
      {"a hardware breakpoint, which is not served", Framed("Z1,201000,1"),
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

// The '+' and the reply leave in one write: sent apart, the reply waits
// for the acknowledgement of the '+' that gdb delays.
TEST(GdbProtocol, TheAckAndTheReplyArriveTogether) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket gdb(run.port());
  for (int i = 0; i < 3; ++i) {
    gdb.Send(Framed("qC"));
    EXPECT_EQ(gdb.ReceiveOnce(), "+" + Framed("QC1")) << "request " << i;
  }
  gdb.Send(Framed("k"));
  EXPECT_EQ(run.Finish().exit_code, 3);
}

// The stand-in's end of the connection, through pidfd_getfd: the socket
// whose peer is `local_port`; -1 when there is none.
int StandInSocket(pid_t pid, int local_port) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int found = -1;
  for (int fd = 0; fd < 64 && found < 0 && pidfd >= 0; ++fd) {
    const int copy = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, fd, 0));
    if (copy < 0) continue;
    sockaddr_in peer{};
    socklen_t size = sizeof(peer);
    if (getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
        ntohs(peer.sin_port) == local_port)
      found = copy;
    else
      close(copy);
  }
  if (pidfd >= 0) close(pidfd);
  return found;
}

// A write that follows one gdb has not acknowledged yet, as the stop reply
// after a resume's '+', goes out at once, not after gdb's delayed
// acknowledgement.
TEST(GdbProtocol, TheStandInsSocketHasNoDelay) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket gdb(run.port());
  gdb.Send(Framed("?"));
  EXPECT_EQ(gdb.Receive(1 + 7), "+" + Framed("S05"));
  const int theirs = StandInSocket(run.pid(), gdb.local_port());
  ASSERT_GE(theirs, 0) << "no socket of the stand-in has our port as peer";
  int nodelay = 0;
  socklen_t size = sizeof(nodelay);
  ASSERT_EQ(getsockopt(theirs, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_NE(nodelay, 0);
  close(theirs);
  gdb.Send(Framed("k"));
  EXPECT_EQ(run.Finish().exit_code, 3);
}

// After QStartNoAckMode (itself acknowledged) neither side acknowledges:
// replies come bare, and a '-' or a bad checksum gets nothing back.
TEST(GdbProtocol, NoAckModeDropsTheAcknowledgements) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket gdb(run.port());
  gdb.Send(Framed("QStartNoAckMode"));
  EXPECT_EQ(gdb.Receive(1 + Framed("OK").size()), "+" + Framed("OK"));
  gdb.Send("+" + Framed("?"));
  EXPECT_EQ(gdb.ReceiveOnce(), Framed("S05"));
  gdb.Send("-$g#00" + Framed("qC"));
  EXPECT_EQ(gdb.ReceiveOnce(), Framed("QC1"));
  // A resume owes no '+' either: the next thing to come is the stop.
  gdb.Send(Framed("s"));
  EXPECT_EQ(gdb.ReceiveOnce().substr(0, 4), "$S05");
  gdb.Send(Framed("k"));
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_NE(result.err.find(
                "yennor-run: gdb: dropped a packet with a bad checksum\n"),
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

// Four watchpoints at most, each of a length and alignment one debug
// register can watch; Z3 gets the empty reply, for gdb to use an access
// watchpoint.
TEST(GdbProtocol, WatchpointsTheDebugRegistersCannotHoldAreRefused) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket gdb(run.port());
  struct Case {
    const char* what;
    std::string sent;
    std::string expected;
  };
  const Case cases[] = {
      {"three bytes", "Z2,201000,3", "E01"},
      {"eight bytes not aligned to eight", "Z2,201004,8", "E01"},
      {"a read watchpoint", "Z3,201000,8", ""},
      {"the first", "Z2,201000,8", "OK"},
      {"the same again takes no register", "Z2,201000,8", "OK"},
      {"the second", "Z4,201008,4", "OK"},
      {"the third", "Z2,20100c,2", "OK"},
      {"the fourth", "Z4,20100e,1", "OK"},
      {"a fifth", "Z2,201010,8", "E01"},
      {"a removal frees a register", "z4,201008,4", "OK"},
      {"for the fifth", "Z2,201010,8", "OK"},
      {"removing what is not there", "z2,201008,4", "OK"},
  };
  for (const Case& c : cases) {
    gdb.Send(Framed(c.sent));
    const std::string reply = "+" + Framed(c.expected);
    EXPECT_EQ(gdb.Receive(reply.size()), reply) << c.what;
  }
  gdb.Send(Framed("k"));
  EXPECT_EQ(run.Finish().exit_code, 3);
}

// A hit stops with the watched address in the reply; the next trap, an
// int3, is a breakpoint's and not the watchpoint's again.
TEST(GdbProtocol, AWatchpointHitNamesItsAddressOnce) {
  DebugRun run({IMAGE_CORVANE});
  Socket gdb(run.port());
  const std::string slot = AddressIn(IMAGE_CORVANE, "gSelfProcCap");
  gdb.Send(Framed("Z4," + slot + ",8"));
  EXPECT_EQ(gdb.Receive(1 + 6), "+" + Framed("OK"));
  gdb.Send(Framed("c"));
  const std::string hit = Framed("T05awatch:" + slot + ";");
  EXPECT_EQ(gdb.Receive(1 + hit.size()), "+" + hit);
  // The slot is not touched again: the watchpoint stays armed.
  gdb.Send(Framed("Z0," + AddressIn(IMAGE_CORVANE, "_exit") + ",1"));
  EXPECT_EQ(gdb.Receive(1 + 6), "+" + Framed("OK"));
  gdb.Send(Framed("c"));
  const std::string breakpoint = Framed("T05swbreak:;");
  EXPECT_EQ(gdb.Receive(1 + breakpoint.size()), "+" + breakpoint);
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
      Framed("PacketSize=4000;qXfer:features:read+;swbreak+;QStartNoAckMode+");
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
  std::string port;
  CommandResult busy = [&] {
    TakenPort taken;
    port = taken.port();
    return RunCommand({"--gdb", port, IMAGE_PROBE_SPIN});
  }();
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

// Any loopback address is served; another one is refused before anything
// runs, for the server asks no one who they are.
TEST(GdbProtocol, TheServerListensOnLoopbackAddressesOnly) {
  Command run({"--gdb", "127.0.0.2:0", "--empty", IMAGE_PROBE_SPIN});
  std::optional<std::string> line = run.ReadErrLine();
  std::smatch port;
  ASSERT_TRUE(line &&
              std::regex_match(*line, port,
                               std::regex("yennor-run: gdb: listening on "
                                          "127\\.0\\.0\\.2:([0-9]+)")))
      << line.value_or("(end of output)");
  {
    Socket gdb(std::stoi(port[1]), 0x7f000002);
    gdb.Send(Framed("k"));
    EXPECT_EQ(gdb.Receive(1), "+");
  }
  EXPECT_EQ(run.Finish().exit_code, 3);
  CommandResult refused =
      RunCommand({"--gdb", "0.0.0.0:1234", "--empty", IMAGE_PROBE_SPIN});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(refused.err.starts_with(
      "yennor-run: refused --gdb '0.0.0.0:1234': 0.0.0.0 is not a loopback "
      "address, and the gdb server gives full control of the image with no "
      "authentication\n"))
      << refused.err;
}

TEST(GdbProtocol, DetachLetsTheImageRunOnWithoutItsBreakpoints) {
  DebugRun run({IMAGE_CORVANE});
  Socket gdb(run.port());
  gdb.Send(Framed("Z0," + AddressIn(IMAGE_CORVANE, "main") + ",1"));
  EXPECT_EQ(gdb.Receive(1 + 4 + 2), "+" + Framed("OK"));
  // Its watchpoints too: one left armed would trap the image to death.
  gdb.Send(Framed("Z2," + AddressIn(IMAGE_CORVANE, "gSelfProcCap") + ",8"));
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
