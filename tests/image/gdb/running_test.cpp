// The gdb server while the image runs and at the run's limits: what a
// debugger sends meanwhile is not held, its stops land after a call made
// for the image, the time limit ends the run whatever the debugger does,
// and a signal gdb passes on acts as Linux would have it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "gdb_client.h"
#include "gdb_session.h"

namespace yhost::testing {
namespace {

// The resident memory of process `pid`, in KiB; -1 when it cannot be read.
long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Acks cost nothing, packets sent while the image runs are dropped with a
// diagnostic (not answered at the next stop), and one Ctrl-C of several
// stops it.
TEST(GdbRunning, WhatArrivesWhileTheImageRunsIsNotHeld) {
  DebugRun run({"--empty", IMAGE_PROBE_SPIN});
  Socket gdb(run.port());
  gdb.Send(Framed("c"));
  ASSERT_EQ(gdb.Receive(1), "+");
  const long before = ResidentKib(run.pid());
  const std::string acks(1 << 20, '+');
  for (int mib = 0; mib < 8; ++mib) gdb.Send(acks);
  std::string packets;
  for (int i = 0; i < 10000; ++i) packets += Framed("?");
  gdb.Send(packets + "\x03\x03");
  EXPECT_EQ(gdb.Receive(Framed("S02").size()), Framed("S02"));
  // The bound is far below the 8 MiB sent, and far above what the
  // stand-in may allocate besides.
  EXPECT_LT(ResidentKib(run.pid()) - before, 4 * 1024)
      << "KiB held after 8 MiB of acks";
  gdb.Send(Framed("qC"));
  EXPECT_EQ(gdb.Receive(1 + Framed("QC1").size()), "+" + Framed("QC1"));
  gdb.Send(Framed("k"));
  CommandResult result = run.FinishWithin(60);
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_TRUE(Contains(result.err,
                       "yennor-run: gdb: dropped 10000 packets sent while "
                       "the image ran\n"))
      << result.err;
}

// map_forever spends most of its time in the Linux calls the stand-in makes
// for it, so most of these interrupts land in one: each must still stop the
// image as Ctrl-C, once the call is done.
TEST(GdbRunning, CtrlCDuringACallMadeForTheImageStopsItAfterTheCall) {
  DebugRun run({"--msg", "0x40000001:vmas", IMAGE_PROBE_MAP_FOREVER});
  Socket gdb(run.port());
  std::mt19937 random(17);
  std::uniform_int_distribution<int> micros(0, 3000);
  for (int round = 0; round < 40; ++round) {
    gdb.Send(Framed("c"));
    ASSERT_EQ(gdb.Receive(1), "+") << "round " << round;
    usleep(micros(random));
    gdb.Send("\x03");
    ASSERT_EQ(gdb.Receive(Framed("S02").size()), Framed("S02"))
        << "round " << round;
  }
  gdb.Send(Framed("k"));
  CommandResult result = run.FinishWithin(60);
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_TRUE(Contains(result.err, "yennor-run: killed by SIGKILL at "))
      << result.err;
}

// gdb going away mid-call lets the image run on, here to its time limit.
// Runs side by side, each going at its own moment.
TEST(GdbRunning, AHangUpDuringACallMadeForTheImageLetsItRunOn) {
  constexpr int kRuns = 10;
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([i] {
      DebugRun run({"--timeout", "1", "--msg", "0x40000001:vmas",
                    IMAGE_PROBE_MAP_FOREVER});
      {
        Socket gdb(run.port());
        gdb.Send(Framed("c"));
        EXPECT_EQ(gdb.Receive(1), "+");
        usleep(20000 + 30000 * i);
      }
      CommandResult result = run.FinishWithin(60);
      EXPECT_EQ(result.exit_code, 3) << "run " << i << ": " << result.err;
      EXPECT_TRUE(Contains(result.err, "yennor-run: timed out after 1 s"))
          << "run " << i << ": " << result.err;
    });
  }
  for (std::thread& t : runs) t.join();
}

// However the debugger holds the image, the run ends at its limit, and the
// debugger is told the end when it waits for a stop, or is hung up on.
TEST(GdbRunning, TheTimeLimitHoldsWhateverTheDebuggerDoes) {
  std::string memory_reads;
  const std::string read =
      Framed("m" + AddressIn(IMAGE_PROBE_SPIN, "") + ",2000");
  for (int i = 0; i < 20000; ++i) memory_reads += read;
  struct Case {
    const char* what;
    std::string sent;
    bool reads;
  };
  const Case cases[] = {
      {"a debugger that only asks for the stop", Framed("?"), true},
      {"a debugger that asks for memory and never reads", memory_reads, false},
      {"a debugger waiting for the running image", Framed("c"), true},
  };
  for (const Case& c : cases) {
    DebugRun run({"--timeout", "1", "--empty", IMAGE_PROBE_SPIN});
    Socket gdb(run.port());
    gdb.SendWhatFits(c.sent);
    std::string got;
    if (c.reads) got = gdb.Receive(1 << 20);
    CommandResult result = run.FinishWithin(30);
    EXPECT_EQ(result.exit_code, 3) << c.what << ": " << result.err;
    EXPECT_TRUE(Contains(result.err, "yennor-run: timed out after 1 s, at 0x"))
        << c.what << ": " << result.err;
    if (c.sent == Framed("?")) EXPECT_EQ(got, "+" + Framed("S05")) << c.what;
    if (c.sent == Framed("c"))
      EXPECT_TRUE(got.ends_with(Framed("X09"))) << c.what << ": " << got;
  }
}

// `C` lets the image have a signal as Linux would deliver it to a process
// with no handlers: one ignored by default is dropped, a stop signal stops
// it at once, any other ends it.
TEST(GdbRunning, ASignalGdbPassesOnActsAsItsDefault) {
  struct Case {
    const char* resume;
    std::string reply;  // to the resume
    int exit_code;      // once `c` follows a stop
  };
  const Case cases[] = {
      {"C14", Framed("W00"), 0},  // SIGCHLD
      {"C1c", Framed("W00"), 0},  // SIGWINCH
      {"C13", Framed("W00"), 0},  // SIGCONT
      {"C11", Framed("S11"), 0},  // SIGSTOP
      {"C12", Framed("S12"), 0},  // SIGTSTP
      {"C0f", Framed("X0f"), 3},  // SIGTERM
  };
  for (const Case& c : cases) {
    DebugRun run({IMAGE_CORVANE});
    Socket gdb(run.port());
    gdb.Send(Framed(c.resume));
    EXPECT_EQ(gdb.Receive(1 + c.reply.size()), "+" + c.reply) << c.resume;
    if (c.reply.starts_with("$S")) {
      gdb.Send(Framed("c"));
      EXPECT_EQ(gdb.Receive(1 + Framed("W00").size()), "+" + Framed("W00"))
          << c.resume;
    }
    gdb.Send("+");  // the end's reply, which the stand-in waits for
    CommandResult result = run.FinishWithin(30);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.resume << ": " << result.err;
  }
}

// Once the debugger has let the image go, a later one is hung up on at
// once, with a diagnostic, and the image runs on. (A debugger that comes
// just as the first hangs up may still be refused as a second one.)
TEST(GdbRunning, ALaterDebuggerIsRefusedOnceTheFirstHasLetGo) {
  for (bool detach : {true, false}) {
    const char* what = detach ? "after a detach" : "after a hang-up";
    DebugRun run({"--empty", IMAGE_PROBE_SPIN});
    {
      Socket first(run.port());
      first.Send(Framed("?"));
      EXPECT_EQ(first.Receive(1 + Framed("S05").size()), "+" + Framed("S05"));
      if (detach) {
        first.Send(Framed("D"));
        EXPECT_EQ(first.Receive(1 + Framed("OK").size()), "+" + Framed("OK"));
      }
    }
    Socket later(run.port());
    EXPECT_TRUE(later.HungUp()) << what;
    run.Signal(SIGINT);
    CommandResult result = run.FinishWithin(30);
    EXPECT_EQ(result.exit_code, 128 + SIGINT) << what << ": " << result.err;
    const std::regex refused(
        "yennor-run: gdb: refused a (second )?connection from port [0-9]+: ");
    EXPECT_TRUE(std::regex_search(result.err, refused))
        << what << ": " << result.err;
    if (detach)
      EXPECT_TRUE(Contains(result.err,
                           "yennor-run: gdb: refused a connection from port "))
          << result.err;
  }
}

}  // namespace
}  // namespace yhost::testing
