// Images that misuse the kernel interface get the reply or the report the
// stand-in promises, and no image process outlives its run, however the
// run ends or is ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "elf/elf_image.h"
#include "image_runner.h"
#include "run/exit_code.h"
#include "text/hex.h"
#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost::testing {
namespace {

using Calls = std::vector<std::pair<uint64_t, uint64_t>>;

Calls CallsOf(const RunResult& run) {
  Calls calls;
  for (const CallSummary& call : run.calls) {
    calls.push_back({call.number, call.result});
  }
  return calls;
}

// The in-process run left no child behind: waitpid finds none at all.
void ExpectNoChildLeft() {
  int status = 0;
  pid_t pid = waitpid(-1, &status, WNOHANG);
  EXPECT_EQ(pid, -1) << "child " << pid << " outlived the run";
  EXPECT_EQ(errno, ECHILD);
}

TEST(Misbehaving, UnreadableRecordsFailAndTheImageGoesOn) {
  RunResult run =
      RunImageAt(IMAGE_PROBE_UNMAPPED_RECORD, MessagesOfTypes({0x41000000}));
  ExpectNoChildLeft();
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  const Calls expected = {
      {kYennorPortPoll, vrnl::INVALID_ARGUMENT},     // record at 0x10
      {kYennorPortPoll, vrnl::INVALID_ARGUMENT},     // record off the end
      {kYennorDebug, vrnl::INVALID_ARGUMENT},        // record at 0x10
      {kYennorProcessExit, vrnl::INVALID_ARGUMENT},  // does not end it
      {kYennorPortPoll, vrnl::INVALID_ARGUMENT},     // count at 0x10
      {kYennorPortPoll, vrnl::OK},
      {kYennorDebug, vrnl::OK},
      {kYennorProcessExit, 0x41000000},
  };
  EXPECT_EQ(CallsOf(run), expected);
  EXPECT_EQ(run.lines, std::vector<std::string>{"still running"});
  EXPECT_EQ(run.outcome.status, 0x41000000u) << "the message was still there";
  EXPECT_EQ(run.unread_messages, 0u);
}

TEST(Misbehaving, DebugTextWithoutNulWithin64KiBIsRefused) {
  RunResult run = RunImageAt(IMAGE_PROBE_DEBUG_NO_NUL);
  ExpectNoChildLeft();
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  const Calls expected = {
      {kYennorDebug, vrnl::INVALID_ARGUMENT},  // 65536 bytes, no NUL
      {kYennorDebug, vrnl::OK},                // 65535 bytes and a NUL
      {kYennorDebug, vrnl::INVALID_ARGUMENT},  // off the end, no NUL
      {kYennorDebug, vrnl::OK},
      {kYennorProcessExit, 0},
  };
  EXPECT_EQ(CallsOf(run), expected);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], std::string(65535, 'a'));
  EXPECT_EQ(run.lines[1], "after");
}

TEST(Misbehaving, DebugTextWithoutNulPrintsNothing) {
  CommandResult run = RunCommand({IMAGE_PROBE_DEBUG_NO_NUL});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, std::string(65535, 'a') + "\nafter\n");
}

TEST(Misbehaving, UnknownAndUnmodelledCallsAreUnimplemented) {
  RunResult run = RunImageAt(IMAGE_PROBE_UNKNOWN_CALL);
  ExpectNoChildLeft();
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  const uint64_t numbers[] = {
      0x0,
      0x3,
      0x14,
      0x54,
      0xFFFF,
      0x10001,
      0xDEAD,
      0xFFFFFFFFFFFFFFFF,
      kYennorProcessSpawn,
      kYennorThreadCreate,
      kYennorThreadStart,
      kYennorThreadExit,
      kYennorThreadWait,
      kYennorAddressSpaceUnMap,
      kYennorMemoryObjectCreatePhysical,
      kYennorMemoryObjectCreateContiguous,
      kYennorMemoryObjectDuplicate,
      kYennorChannelCreate,
      kYennorChannelSend,
      kYennorChannelRecv,
      kYennorChannelSendRecv,
      kYennorIrqRegister,
      kYennorEndpointCreate,
      kYennorEndpointSend,
      kYennorEndpointRecv,
      kYennorReplyPortSend,
      kYennorReplyPortRecv,
      kYennorEndpointCall,
      kYennorMutexCreate,
      kYennorMutexLock,
      kYennorMutexRelease,
      kYennorThreadExit /* with an unreadable record */};
  Calls expected;
  for (uint64_t number : numbers) {
    expected.push_back({number, vrnl::UNIMPLEMENTED});
  }
  expected.push_back({kYennorDebug, vrnl::OK});
  expected.push_back({kYennorProcessExit, 0});
  EXPECT_EQ(CallsOf(run), expected);
  EXPECT_EQ(run.lines, std::vector<std::string>{"after"});
}

TEST(Misbehaving, StatusWithAll64BitsSet) {
  RunResult run = RunImageAt(IMAGE_PROBE_EXIT_ALL_ONES);
  ExpectNoChildLeft();
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, UINT64_MAX);

  std::string report = TempPath("report.json");
  CommandResult command =
      RunCommand({"--report", report, IMAGE_PROBE_EXIT_ALL_ONES});
  EXPECT_EQ(command.exit_code, 1);
  EXPECT_TRUE(
      command.err.ends_with("yennor-run: exit status 18446744073709551615\n"))
      << command.err;
  EXPECT_EQ(ReadReport(report)["status"], "18446744073709551615");
}

// An endless loop of kernel calls ends at the time limit just as one
// without calls does.
TEST(Misbehaving, EndlessPollingEndsAtTheTimeLimit) {
  TraceOptions options = TestOptions();
  options.timeout_seconds = 0.5;
  RunResult run =
      RunImageAt(IMAGE_PROBE_ANNOUNCE_THEN_POLL, Scenario{}, options);
  ExpectNoChildLeft();
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kTimedOut)
      << Describe(run.outcome);
  EXPECT_EQ(ExitCode(run.outcome), 3);
  EXPECT_EQ(run.lines, std::vector<std::string>{"polling"});
  ASSERT_GE(run.calls.size(), 3u);
  // A poll the time limit cut short is not recorded: the image never had
  // its answer.
  for (size_t i = 1; i < run.calls.size(); ++i) {
    ASSERT_EQ(run.calls[i].number, kYennorPortPoll) << i;
    ASSERT_EQ(run.calls[i].result, vrnl::EMPTY) << i;
  }
}

// A receive on a port whose only messages are late gets them: the late
// messages are released to it instead of the run being a deadlock.
TEST(Misbehaving, ReceiveIsAnsweredByLateMessages) {
  Scenario scenario = MessagesOfTypes({0x41000000});
  scenario.messages[0].late = true;
  RunResult run = RunImageAt(IMAGE_PROBE_RECV_FOREVER, scenario);
  ExpectNoChildLeft();
  ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
      << Describe(run.outcome);
  EXPECT_EQ(run.outcome.status, 0u);
  EXPECT_EQ(run.unread_messages, 0u);
}

// Fault, time-out and deadlock: the child is gone when RunImage returns.
TEST(Misbehaving, NoChildOutlivesAnyEnding) {
  TraceOptions quick = TestOptions();
  quick.timeout_seconds = 0.3;
  const std::pair<const char*, RunOutcome::Kind> cases[] = {
      {IMAGE_PROBE_NULL_WRITE, RunOutcome::Kind::kSignaled},
      {IMAGE_PROBE_SPIN, RunOutcome::Kind::kTimedOut},
      {IMAGE_PROBE_ANNOUNCE_THEN_POLL, RunOutcome::Kind::kTimedOut},
      {IMAGE_PROBE_RECV_FOREVER, RunOutcome::Kind::kDeadlocked},
      {IMAGE_PROBE_EXIT_ALL_ONES, RunOutcome::Kind::kExited},
  };
  for (const auto& [image, kind] : cases) {
    RunResult run = RunImageAt(image, Scenario{}, quick);
    EXPECT_EQ(run.outcome.kind, kind) << image << ": " << Describe(run.outcome);
    ExpectNoChildLeft();
  }
}

// Processes whose program is `image`, zombies aside.
int ProcessesRunning(const std::string& image) {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc", ignored)) {
    std::error_code error;
    auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && exe == image) ++count;
  }
  return count;
}

// Waits (boundedly) for the killed image to disappear: a SIGKILL of its
// tracer reaches it through the kernel, not at once.
bool Disappears(const std::string& image) {
  for (int i = 0; i < 200; ++i) {
    if (ProcessesRunning(image) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// yennor-run interrupted, or killed outright, while the image is in the
// middle of a loop of kernel calls: the interrupt usually lands while a
// call is being serviced, so each signal is tried a few times. The image
// is a private copy, so no other test's run of the same probe can be
// mistaken for it.
TEST(Misbehaving, InterruptedCommandLeavesNoImageBehind) {
  std::string image = TempPath("announce_then_poll");
  std::filesystem::copy_file(IMAGE_PROBE_ANNOUNCE_THEN_POLL, image,
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(chmod(image.c_str(), 0755), 0);
  image = std::filesystem::canonical(image);
  // Every signal that ends a process by default, but those of a fault.
  for (int signal :
       {SIGINT,  SIGTERM, SIGINT,    SIGTERM,  SIGHUP,  SIGQUIT,   SIGUSR1,
        SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU,  SIGXFSZ, SIGVTALRM, SIGPROF,
        SIGIO,   SIGPWR,  SIGRTMIN,  SIGRTMAX, SIGKILL, SIGKILL}) {
    Command command({"--timeout=60", "--empty", image});
    ASSERT_EQ(command.ReadOutLine(), "polling") << signal;
    EXPECT_EQ(ProcessesRunning(image), 1) << signal;
    command.Signal(signal);
    CommandResult run = command.Finish();
    // Killed, or ended by the stand-in after its closing line: either way
    // 128 + the signal, as a shell reports it.
    EXPECT_EQ(run.exit_code, 128 + signal) << run.err;
    if (signal != SIGKILL) {
      EXPECT_NE(run.err.find("yennor-run: failed: interrupted by " +
                             SignalName(signal) + ", at 0x"),
                std::string::npos)
          << run.err;
    }
    EXPECT_TRUE(Disappears(image)) << "signal " << signal;
  }
  std::filesystem::remove(image);
}

// Linux would answer a call into its vsyscall page without any system call;
// the image instead ends as at a fault on an unmapped page, the entry named.
TEST(Misbehaving, VsyscallPageCallsEndTheImage) {
  struct Case {
    const char* image;
    uint64_t address;
    const char* name;
  };
  const Case cases[] = {
      {IMAGE_PROBE_VSYSCALL_GETTIMEOFDAY, 0xffffffffff600000,
       "vsyscall gettimeofday"},
      {IMAGE_PROBE_VSYSCALL_TIME, 0xffffffffff600400, "vsyscall time"},
      {IMAGE_PROBE_VSYSCALL_GETCPU, 0xffffffffff600800, "vsyscall getcpu"},
  };
  for (const Case& c : cases) {
    for (bool counted : {false, true}) {
      TraceOptions options = TestOptions();
      options.count_instructions = counted;
      RunResult run = RunImageAt(c.image, Scenario{}, options);
      ExpectNoChildLeft();
      ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kSignaled)
          << c.name << ": " << Describe(run.outcome);
      EXPECT_EQ(run.outcome.signal, SIGSEGV) << c.name;
      EXPECT_EQ(run.outcome.fault_ip, c.address) << c.name;
      EXPECT_EQ(run.outcome.fault_address, c.address) << c.name;
      EXPECT_EQ(run.outcome.fault_symbol, c.name);
      EXPECT_TRUE(run.calls.empty()) << c.name;
    }
  }
}

// Every `syscall` from 64-bit code is a kernel call, whatever Linux's
// number in rax says, the x32 bit (0x40000000) included: none reaches
// Linux, which would write the marker.
TEST(Misbehaving, LinuxCallsAreKernelCallsWhateverTheirNumber) {
  for (const char* image :
       {IMAGE_PROBE_LINUX_WRITE, IMAGE_PROBE_LINUX_WRITE_X32}) {
    CommandResult run = RunCommand({"--timeout", "0.2", "--trace", image});
    EXPECT_EQ(run.exit_code, 3) << image;
    EXPECT_EQ(run.out, "") << image;
    EXPECT_EQ(run.err.find("untraced"), std::string::npos) << image;
    EXPECT_TRUE(run.err.starts_with(
        "kYennorProcessSpawn(rsi=0x200170) = 257 UNIMPLEMENTED\n"))
        << image << "\n"
        << run.err.substr(0, 200);
  }
}

// `int 0x80` is no way into the kernel: the image faults at it, and the
// closing line says what it did, where once the stand-in failed making the
// stack window's calls behind it.
TEST(Misbehaving, Int80CallEndsTheImageAtTheInstruction) {
  Result<ElfImage> elf = ElfImage::Read(IMAGE_PROBE_INT80_CALL);
  ASSERT_TRUE(elf) << elf.error();
  const ElfSymbol* here = elf->FindSymbol("int80_here");
  ASSERT_NE(here, nullptr);
  for (bool counted : {false, true}) {
    TraceOptions options = TestOptions();
    options.count_instructions = counted;
    RunResult run = RunImageAt(IMAGE_PROBE_INT80_CALL, Scenario{}, options);
    ExpectNoChildLeft();
    ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kSignaled)
        << Describe(run.outcome);
    EXPECT_EQ(run.outcome.signal, SIGSEGV);
    EXPECT_EQ(run.outcome.fault_ip, here->value);
    EXPECT_EQ(run.outcome.fault_address, 0u);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_TRUE(run.lines.empty());
  }
  CommandResult command = RunCommand({IMAGE_PROBE_INT80_CALL});
  EXPECT_EQ(command.exit_code, 3);
  EXPECT_NE(command.err.find("killed by SIGSEGV at "), std::string::npos)
      << command.err;
  EXPECT_TRUE(command.err.ends_with(
      ", fault address 0x0: int 0x80 is not a kernel call\n"))
      << command.err;
}

// A `syscall` from 32-bit code is a 32-bit Linux call too, which Linux
// enters with rip at its own return point in the vDSO and keeps no record
// of the instruction's address. Single-stepped, the image ends at the
// instruction with its own rbp; at full speed the run names no address
// rather than Linux's.
TEST(Misbehaving, SyscallFrom32BitCodeIsNamedAtTheInstructionOrNowhere) {
  Result<ElfImage> elf = ElfImage::Read(IMAGE_PROBE_COMPAT_SYSCALL);
  ASSERT_TRUE(elf) << elf.error();
  const ElfSymbol* here = elf->FindSymbol("compat_syscall_here");
  ASSERT_NE(here, nullptr);
  for (bool counted : {false, true}) {
    TraceOptions options = TestOptions();
    options.count_instructions = counted;
    RunResult run = RunImageAt(IMAGE_PROBE_COMPAT_SYSCALL, Scenario{}, options);
    ExpectNoChildLeft();
    ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kSignaled)
        << Describe(run.outcome);
    EXPECT_EQ(run.outcome.signal, SIGSEGV);
    EXPECT_EQ(run.outcome.fault_address, 0u);
    EXPECT_TRUE(run.calls.empty());
    if (!counted) {
      EXPECT_EQ(run.outcome.fault_ip, 0u);
      EXPECT_FALSE(run.outcome.stop) << "registers Linux moved";
      continue;
    }
    EXPECT_EQ(run.outcome.fault_ip, here->value);
    ASSERT_TRUE(run.outcome.stop);
    EXPECT_EQ(run.outcome.stop->regs.rip, here->value);
    EXPECT_EQ(run.outcome.stop->regs.rbp, 0x5eedu);
    EXPECT_EQ(run.outcome.stop->regs.rcx, here->value + 2);
  }
  const std::string cause = "a 32-bit Linux call is not a kernel call";
  CommandResult counted =
      RunCommand({"--count-instructions", IMAGE_PROBE_COMPAT_SYSCALL});
  EXPECT_EQ(counted.exit_code, 3);
  EXPECT_NE(counted.err.find("killed by SIGSEGV at " + Hex(here->value) +
                             " (compat32+0xa in "),
            std::string::npos)
      << counted.err;
  EXPECT_TRUE(counted.err.ends_with(", fault address 0x0: " + cause + "\n"))
      << counted.err;
  CommandResult fast = RunCommand({IMAGE_PROBE_COMPAT_SYSCALL});
  EXPECT_EQ(fast.exit_code, 3);
  EXPECT_EQ(fast.err,
            "yennor-run: killed by SIGSEGV, fault address 0x0: " + cause +
                " (made from 32-bit code, at an address Linux does "
                "not keep; --count-instructions names it)\n");
}

// Calls made from code on an executable stack: the stack window keeps the
// stack executable, and the stand-in's own calls do not need the image's
// `syscall` to sit anywhere in particular.
TEST(Misbehaving, CallsFromAnExecutableStackRunOn) {
  for (bool counted : {false, true}) {
    TraceOptions options = TestOptions();
    options.count_instructions = counted;
    RunResult run = RunImageAt(IMAGE_PROBE_EXEC_STACK, Scenario{}, options);
    ExpectNoChildLeft();
    ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::kExited)
        << Describe(run.outcome);
    EXPECT_EQ(run.outcome.status, 5u);
    EXPECT_EQ(run.lines, std::vector<std::string>{"from the stack"});
  }
}

}  // namespace
}  // namespace yhost::testing
