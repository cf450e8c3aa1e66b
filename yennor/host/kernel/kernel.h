// The stand-in kernel's model: objects, one capability table for the image's
// process, and one handler per kernel call. Pure logic: it reaches the
// image only through UserSpace, so it runs in-process in unit tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "kernel/call_table.h"
#include "kernel/fault_injector.h"
#include "kernel/scenario.h"
#include "kernel/user_space.h"
#include "varnel/status/error.h"

namespace yhost {

// What one kernel call did, for the tracer, the trace and the report.
struct CallRecord {
  uint64_t number = 0;
  uint64_t record_addr = 0;
  // The record's fields as read; `fields_read` is false when the call has no
  // record layout or the record could not be read.
  bool fields_read = false;
  uint64_t fields[kMaxCallFields] = {};
  uint64_t result = 0;  // rax for the image, or the status for an exit
  // What a call that succeeded wrote to its out-word fields (CallField::
  // is_out_word): field i's value is written[i] when bit i of the mask is set.
  uint8_t written_mask = 0;
  uint64_t written[kMaxCallFields] = {};
  // YDebug that wrote: the line, kept nowhere else in the model; the
  // tracer hands it on to the live output and the run's result.
  std::optional<std::string> line;
  // A receive or poll that delivered a message: its bytes, its handle count
  // and its first handles, so the trace shows what the image was given.
  struct Delivery {
    static constexpr size_t kShownCaps = 2;
    std::string bytes;  // the whole message, at most kMaxMessageBytes
    uint64_t num_caps = 0;
    uint64_t caps[kShownCaps] = {};
  };
  std::optional<Delivery> delivered;
  // The call ended the image: exit (status in `result`) or a receive that
  // can never be answered.
  enum class Ending { kNone, kExit, kDeadlock } ending = Ending::kNone;
  // Messages on the init port once the call was serviced.
  uint64_t unread_messages = 0;
  // Refused by fault injection: not serviced, `result` is the injected error.
  bool injected = false;
  // Filled in by the tracer: user-mode instructions since the previous call
  // (when counting) and the stand-in's time for this one (when timing).
  uint64_t instructions = 0;
  uint64_t nanoseconds = 0;

  // Returned an error code to the image; an exit's result is the image's
  // status, not an error.
  bool returned_error() const {
    return ending == Ending::kNone && result != vrnl::OK;
  }
  // Refused by fault injection, or returned an error code that is not one
  // of the call's answers in the call table (a poll's EMPTY is one): the
  // call did not do what was asked.
  bool failed() const {
    if (injected) return true;
    if (!returned_error()) return false;
    const CallInfo* info = FindCall(number);
    return info == nullptr || result != info->answer;
  }
  // The call wrote written[i] to field i.
  bool wrote(int i) const { return (written_mask & (1u << i)) != 0; }
};

class Kernel {
 public:
  // Checks `scenario` (CheckScenario), the one place a run checks it, then
  // creates the image's process, address space and init port and queues
  // the scenario's non-late messages on the port.
  static Result<Kernel> Create(const Scenario& scenario);
  Kernel(Kernel&&) noexcept;
  Kernel& operator=(Kernel&&) noexcept;
  ~Kernel();

  // The handle the image receives in rdi.
  uint64_t init_port() const;

  // Calls refused with an error instead of being serviced, from now on
  // (-e inject=).
  void InjectFaults(std::vector<Injection> injections);

  // Services one `syscall` of the image: `number` from rdi, `record_addr`
  // from rsi; refuses it instead when an injection says so.
  CallRecord Handle(uint64_t number, uint64_t record_addr, UserSpace& user);

  // Reads the call's record as Handle does but services nothing: the call
  // fails with `error` and changes no state (fault injection).
  CallRecord Inject(uint64_t number, uint64_t record_addr, UserSpace& user,
                    uint64_t error);

  // Messages queued on the init port; each call's record carries the count
  // as the call left it.
  uint64_t unread_messages() const;

 private:
  struct State;
  explicit Kernel(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
  FaultInjector injector_;
};

}  // namespace yhost
