// The image as a traced Linux child whose kernel calls reach the stand-in
// through seccomp's user notification, about half the cost of a ptrace
// stop each. ptrace stays attached for the rest: the registers at start,
// signals and faults, and the calls the filter hands to the tracer (see
// call_filter.h), which are serviced as the ptrace backend services them.
//
// A notified call can only be given its result: the other registers keep
// the image's values across it. Reading or changing registers at one first
// stops the image for ptrace.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "notify/child_wake.h"
#include "ptrace/ptrace_target.h"

namespace yhost {

class NotifyTarget : public PtraceTarget {
 public:
  // Starts the image as PtraceTarget::Start does, with the filter and its
  // listener in place before the first instruction. From here on the
  // calling thread's threads block SIGCHLD, and from the first resume on
  // the calling thread catches it, while the target or a copy of it lives
  // (see ChildWake): the thread that resumes the image must be this one.
  static Result<std::unique_ptr<NotifyTarget>> Start(const ImageFile& image,
                                                     uint64_t call_site);
  ~NotifyTarget() override;

  // A copy of this template (see PtraceTarget::Fork) whose calls come on
  // the template's listener: the filter is inherited by the injected
  // clone, and with it the listener, shared by the template and every
  // copy, as is the catching of SIGCHLD.
  Result<std::unique_ptr<PtraceTarget>> Fork() override;

  Status AnswerCall(const user_regs_struct& regs) override;
  bool AnswerSetsAllRegisters() const override { return false; }

  bool Gone() override;

  Status GetRegisters(user_regs_struct* regs) override;
  Status SetRegisters(const user_regs_struct& regs) override;
  Result<uint64_t> InstructionPointer() override;
  Status SetInstructionPointer(uint64_t rip) override;
  Status GetFpRegisters(user_fpregs_struct* regs) override;
  Status SetFpRegisters(const user_fpregs_struct& regs) override;
  Result<siginfo_t> SignalInfo() override;
  Result<uint64_t> DebugRegister(int index) override;
  Status SetDebugRegister(int index, uint64_t value) override;

 protected:
  Result<Stop> ResumeRaw(Motion how) override;
  Result<Stop> SeccompStop() override;

 private:
  enum class State {
    kTraced,    // in a ptrace stop
    kNotified,  // waiting for the answer to notification `notification_`
    kRunning,   // neither: the next event is a notification or a stop
  };

  NotifyTarget() = default;
  Status InstallFilter();
  // Waits for the image's next notification or ptrace stop.
  Result<Stop> AwaitStop();
  Stop NotifiedStop(const seccomp_notif& call);
  // Brings an image waiting for an answer into a ptrace stop, for what
  // only ptrace can do; its call is then answered as a traced one.
  Status Trace();
  // After a signal took the image out of its wait: gives it `result`
  // through ptrace at the stop that follows, which the next resume reports.
  Status AnswerAtSignalStop(uint64_t result);

  // The listener's descriptor, closed with the last of its targets.
  struct Listener {
    ~Listener();
    int fd = -1;
  };

  std::shared_ptr<Listener> listener_;
  // Start's, shared with the copies of a template: caught once for all.
  std::shared_ptr<ChildWake> wake_;
  State state_ = State::kTraced;
  uint64_t notification_ = 0;
  // Trace() stopped a notified call: its registers read as at a ptrace
  // call stop until it is answered.
  bool stopped_call_ = false;
  std::optional<Stop> pending_;
};

}  // namespace yhost
