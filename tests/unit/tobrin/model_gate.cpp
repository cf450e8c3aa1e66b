#include "model_gate.h"

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <stdexcept>

#include "ycall.h"

namespace tobrin_test {
namespace {

ModelGate* gGate = nullptr;

// This process's memory seen the way the tracer sees the image's: through
// process_vm_* on our own pid, so a bad pointer fails instead of faulting.
class SelfUserSpace : public yhost::UserSpace {
 public:
  bool Read(uint64_t addr, void* out, uint64_t size) override {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(addr), size};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) ==
           static_cast<ssize_t>(size);
  }

  bool WriteAll(std::span<const yhost::UserWrite> writes) override {
    for (const yhost::UserWrite& w : writes) {
      std::vector<char> probe(w.size);
      if (!Read(w.addr, probe.data(), w.size)) return false;
    }
    for (const yhost::UserWrite& w : writes) {
      iovec local{const_cast<void*>(w.data), w.size};
      iovec remote{reinterpret_cast<void*>(w.addr), w.size};
      if (process_vm_writev(getpid(), &local, 1, &remote, 1, 0) !=
          static_cast<ssize_t>(w.size)) {
        return false;
      }
    }
    return true;
  }

  std::optional<std::string> ReadString(uint64_t addr,
                                        uint64_t max_size) override {
    std::string text;
    for (uint64_t i = 0; i < max_size; ++i) {
      char c;
      if (!Read(addr + i, &c, 1)) return std::nullopt;
      if (c == '\0') return text;
      text.push_back(c);
    }
    return std::nullopt;
  }

  yhost::Result<uint64_t> Map(uint64_t size) override {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return yhost::Fail("mmap refused");
    return reinterpret_cast<uint64_t>(p);
  }
};

}  // namespace

namespace {

yhost::Kernel Built(const yhost::Scenario& scenario) {
  yhost::Result<yhost::Kernel> kernel = yhost::Kernel::Create(scenario);
  if (!kernel) throw std::invalid_argument(kernel.error());
  return std::move(*kernel);
}

}  // namespace

ModelGate::ModelGate(const yhost::Scenario& scenario)
    : kernel_(Built(scenario)) {
  if (gGate != nullptr) throw std::logic_error("one ModelGate at a time");
  gGate = this;
}

ModelGate::~ModelGate() { gGate = nullptr; }

std::vector<std::string> ModelGate::lines() const {
  std::vector<std::string> lines;
  for (const yhost::CallRecord& call : calls_) {
    if (call.line) lines.push_back(*call.line);
  }
  return lines;
}

yhost::CallRecord ModelGate::Service(uint64_t number, const void* record) {
  SelfUserSpace user;
  yhost::CallRecord call =
      kernel_.Handle(number, reinterpret_cast<uint64_t>(record), user);
  calls_.push_back(call);
  return call;
}

}  // namespace tobrin_test

y_err_t SysCall1(uint64_t number, const void* first) {
  using tobrin_test::gGate;
  if (gGate == nullptr) throw std::logic_error("kernel call with no gate");
  yhost::CallRecord call = gGate->Service(number, first);
  if (call.ending == yhost::CallRecord::Ending::kExit) {
    throw tobrin_test::ProcessExited{call.result};
  }
  if (call.ending == yhost::CallRecord::Ending::kDeadlock) {
    throw std::runtime_error("receive can never be answered");
  }
  return call.result;
}
