// A stock gdb debugs corvane and a faulting probe through yennor-run
// --gdb: breakpoints, backtraces, slots, single steps, kill and the exit.
#include "gdb_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace yhost::testing {
namespace {

// The line of ParseInitPort that stores a polled capability in its slot.
int SlotStoreLine() {
  std::ifstream source(TOBRIN_INIT_SOURCE);
  std::string line;
  for (int number = 1; std::getline(source, line); ++number)
    if (line.find("*slot = init_cap;") != std::string::npos) return number;
  ADD_FAILURE() << "no slot store in " << TOBRIN_INIT_SOURCE;
  return 0;
}

void ExpectMatch(const std::string& text, const std::string& pattern) {
  EXPECT_TRUE(std::regex_search(text, std::regex(pattern)))
      << "no /" << pattern << "/ in\n"
      << text;
}

std::string LastLine(const std::string& text) {
  std::string trimmed = text.substr(0, text.size() - 1);
  return trimmed.substr(trimmed.rfind('\n') + 1);
}

TEST(GdbSession, CorvaneStopsInParseInitPortShowsItsSlotsAndExits) {
  DebugRun run({"--msg", "0x40000001:vmas@5", IMAGE_CORVANE});
  std::string out =
      RunGdb(run.port(), IMAGE_CORVANE,
             {"break ParseInitPort", "continue", "bt", "p gSelfVmasCap",
              "break init.cpp:" + std::to_string(SlotStoreLine()), "continue",
              "next", "p gSelfVmasCap", "continue"});
  ExpectMatch(out,
              "Breakpoint 1, ParseInitPort \\(init_port_cap=1\\) at "
              "/.*/init.cpp:[0-9]+");
  ExpectMatch(out,
              "\n#0  ParseInitPort \\(init_port_cap=1\\) at "
              "/.*/init.cpp:[0-9]+\n#1  0x[0-9a-f]+ in _start \\(\\)");
  // Before the poll the slot is empty; after it holds the pinned handle.
  ExpectMatch(out, "\n\\$1 = 0\n");
  ExpectMatch(out, "\n\\$2 = 5\n");
  ExpectMatch(out, "\\[Inferior 1 \\(Remote target\\) exited normally\\]");
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(LastLine(result.err), "yennor-run: exit status 0");
}

TEST(GdbSession, AFaultStopsAtSigsegvWithItsFramesBeforeTheImageDies) {
  DebugRun run({IMAGE_PROBE_NULL_WRITE});
  std::string out = RunGdb(run.port(), IMAGE_PROBE_NULL_WRITE,
                           {"continue", "bt", "p/x $pc", "continue"});
  ExpectMatch(out, "Program received signal SIGSEGV");
  ExpectMatch(out,
              "\n#0  WriteThroughNull \\(\\) at /.*/null_write.cpp:9\n"
              "#1  0x[0-9a-f]+ in main \\(\\) at /.*/null_write.cpp:13\n");
  ExpectMatch(out, "Program terminated with signal SIGSEGV");
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 3) << result.err;
  // The image died where gdb saw it stop.
  std::smatch pc;
  ASSERT_TRUE(std::regex_search(out, pc, std::regex("\\$1 = (0x[0-9a-f]+)")));
  ExpectMatch(
      LastLine(result.err),
      "^yennor-run: killed by SIGSEGV at " + pc[1].str() +
          " \\(WriteThroughNull\\+0x[0-9a-f]+ in .*null_write.cpp:9\\)");
}

// A write watchpoint stops just after the write, with the old value and
// the new.
TEST(GdbSession, WatchStopsAtTheWriteShowingOldAndNewValues) {
  DebugRun run({"--msg", "0x40000001:vmas@5", IMAGE_CORVANE});
  std::string out = RunGdb(run.port(), IMAGE_CORVANE,
                           {"watch gSelfVmasCap", "continue", "continue"});
  ExpectMatch(out,
              "\nHardware watchpoint 1: gSelfVmasCap\n\n"
              "Old value = 0\nNew value = 5\n"
              "ParseInitPort \\(init_port_cap=1\\) at /.*/init.cpp:[0-9]+");
  ExpectMatch(out, "exited normally");
  EXPECT_EQ(run.Finish().exit_code, 0);
}

// An access watchpoint stops at the write of its slot; a read one at the
// allocator's read of the address-space slot, not at its write, which gdb
// leaves out as a change of value.
TEST(GdbSession, AccessAndReadWatchpointsStopWhereTheImageTouchesTheSlot) {
  DebugRun run({"--msg", "0x40000000:proc@4", "--msg", "0x40000001:vmas@5",
                "--msg", "7", IMAGE_CORVANE});
  std::string out = RunGdb(run.port(), IMAGE_CORVANE,
                           {"awatch gSelfProcCap", "rwatch gSelfVmasCap",
                            "continue", "continue", "bt", "continue"});
  ExpectMatch(out,
              "\nHardware access \\(read/write\\) watchpoint 1: "
              "gSelfProcCap\n\nOld value = 0\nNew value = 4\n");
  ExpectMatch(out, "\nHardware read watchpoint 2: gSelfVmasCap\n\nValue = 5\n");
  ExpectMatch(out, "\n#1  malloc \\(size=[0-9]+\\) at /.*/malloc.cpp");
  ExpectMatch(out, "exited normally");
  EXPECT_EQ(run.Finish().exit_code, 0);
}

// From _start's `call main` one step is main's first instruction, and the
// next is its second, one byte on (`push %rbp`).
TEST(GdbSession, StepiMovesByOneInstruction) {
  DebugRun run({IMAGE_CORVANE});
  std::string out = RunGdb(run.port(), IMAGE_CORVANE,
                           {"info symbol $pc", "stepi", "info symbol $pc",
                            "x/i $pc", "stepi", "info symbol $pc", "continue"});
  ExpectMatch(out, "\n_start in section .text\n");
  ExpectMatch(out, "\nmain in section .text\n");
  ExpectMatch(out, "push +%rbp");
  ExpectMatch(out, "\nmain \\+ 1 in section .text\n");
  ExpectMatch(out, "exited normally");
  EXPECT_EQ(run.Finish().exit_code, 0);
}

// Inside the gate gdb still finds the callers (the gate's unwind rules),
// and a single step over its `syscall` is one instruction with the call
// serviced: rax holds the poll's result.
TEST(GdbSession, TheGatesCallersAndAStepOverItsSyscall) {
  const std::string script = TempPath("to_syscall.gdb");
  std::ofstream(script) << "while *(unsigned short*)$pc != 0x050f\n"
                           "  stepi\n"
                           "end\n";
  DebugRun run({"--trace", IMAGE_CORVANE});
  std::string out =
      RunGdb(run.port(), IMAGE_CORVANE,
             {"break SysCall1", "continue", "bt", "source " + script, "p/x $pc",
              "stepi", "p/x $pc", "p $rax", "delete", "continue"});
  ExpectMatch(out,
              "\n#0  SysCall1 \\(\\) at /.*/ycall.S:[0-9]+\n"
              "#1  0x[0-9a-f]+ in YPortPoll .*\n"
              "#2  PortServer::PollForIntCap .*\n"
              "#3  ParseInitPort .*\n"
              "#4  0x[0-9a-f]+ in _start \\(\\)");
  std::smatch pcs;
  ASSERT_TRUE(std::regex_search(
      out, pcs,
      std::regex("\\$1 = (0x[0-9a-f]+)\n(.*\n)*\\$2 = (0x[0-9a-f]+)")))
      << out;
  EXPECT_EQ(std::stoull(pcs[3], nullptr, 16),
            std::stoull(pcs[1], nullptr, 16) + 2);
  ExpectMatch(out, "\n\\$3 = 0\n");
  ExpectMatch(out, "exited normally");
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  ExpectMatch(result.err, "^yennor-run: gdb: listening on .*\nYPortPoll\\(");
}

// A step over a `syscall` in 32-bit code ends the image at the
// instruction, which Linux itself does not report.
TEST(GdbSession, AStepOverASyscallFrom32BitCodeEndsTheImageThere) {
  DebugRun run({IMAGE_PROBE_COMPAT_SYSCALL});
  std::string out =
      RunGdb(run.port(), IMAGE_PROBE_COMPAT_SYSCALL,
             {"break compat_syscall_here", "continue", "stepi", "continue"});
  ExpectMatch(out, "Program terminated with signal SIGSEGV");
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 3) << result.err;
  ExpectMatch(LastLine(result.err),
              "^yennor-run: killed by SIGSEGV at 0x[0-9a-f]+ "
              "\\(compat32\\+0xa in .*compat_syscall.S:[0-9]+\\), fault "
              "address 0x0: a 32-bit Linux call is not a kernel call$");
}

// gdb's kill ends the image and the stand-in, which says where it was.
TEST(GdbSession, KillEndsBothSides) {
  DebugRun run({IMAGE_CORVANE});
  std::string out = RunGdb(run.port(), IMAGE_CORVANE,
                           {"break ParseInitPort", "continue", "kill"});
  ExpectMatch(out, "\\[Inferior 1 \\(Remote target\\) killed\\]");
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 3) << result.err;
  ExpectMatch(LastLine(result.err),
              "^yennor-run: killed by SIGKILL at 0x[0-9a-f]+ "
              "\\(ParseInitPort\\(unsigned long\\)\\+0x[0-9a-f]+ in ");
}

// The image's calls are serviced under gdb as without it: traced, and in
// the report.
TEST(GdbSession, TraceAndReportWorkUnderGdb) {
  const std::string report = TempPath("report.json");
  DebugRun run({"--trace", "--report", report, IMAGE_CORVANE});
  std::string out = RunGdb(run.port(), IMAGE_CORVANE, {"continue"});
  ExpectMatch(out, "exited normally");
  CommandResult result = run.Finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  ExpectMatch(result.err, "\\nYPortPoll\\(port_cap=1<port>, .*\\) = 0 OK");
  ExpectMatch(result.err, "\\nYProcessExit\\(code=0\\)");
  const nlohmann::json r = ReadReport(report);
  EXPECT_EQ(r["exited"], true);
  EXPECT_EQ(r["slots"]["gSelfVmasCap"], "3");
}

// A run that ends other than by exit or signal tells gdb why on its
// console, then ends as killed; the last reply is acknowledged before the
// stand-in hangs up, so gdb sees no broken connection.
TEST(GdbSession, ADeadlockIsToldToGdbAndEndsTheSession) {
  DebugRun run({"--empty", IMAGE_PROBE_RECV_FOREVER});
  std::string out = RunGdb(run.port(), IMAGE_PROBE_RECV_FOREVER, {"continue"});
  ExpectMatch(out,
              "yennor-run: deadlock: YPortRecv at 0x[0-9a-f]+ .*"
              "recv_forever.cpp:9\\) waits for a message nothing can send");
  ExpectMatch(out, "Program terminated with signal SIGKILL");
  EXPECT_EQ(out.find("Remote communication error"), std::string::npos) << out;
  EXPECT_EQ(run.Finish().exit_code, 3);
}

// gdb's pipe form needs no port; the protocol has standard input and
// output to itself, and the image's debug lines go to standard error.
TEST(GdbSession, APipeFromGdbServesTheSessionWithDebugLinesOnStderr) {
  const std::string err = TempPath("pipe.err");
  std::string out = RunGdbOverPipe(
      {"--gdb", "-", "--msg", "0x40000001:vmas@5", "--msg", "7", IMAGE_CORVANE},
      err, IMAGE_CORVANE, {"break ParseInitPort", "continue", "continue"});
  ExpectMatch(out, "Breakpoint 1, ParseInitPort \\(init_port_cap=1\\)");
  ExpectMatch(out, "exited normally");
  EXPECT_EQ(out.find("Unexpected init type"), std::string::npos) << out;
  const std::string stderr_text = ReadFile(err);
  ExpectMatch(stderr_text,
              "^Unexpected init type 7, continuing.\nyennor-run: exit status "
              "0\n$");
}

TEST(GdbSession, CountingInstructionsUnderGdbIsRefused) {
  CommandResult run =
      RunCommand({"--gdb", "0", "--count-instructions", IMAGE_CORVANE});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.err.starts_with(
      "yennor-run: --gdb and --count-instructions cannot be combined\n"))
      << run.err;
}

}  // namespace
}  // namespace yhost::testing
