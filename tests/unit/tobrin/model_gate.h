// A gate that services the runtime's kernel calls in-process through the
// stand-in's kernel model, over this process's own memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/scenario.h"

namespace tobrin_test {

// Thrown by the gate at the exit call, so that a test case, not the test
// process, ends with the status.
struct ProcessExited {
  uint64_t status;
};

// Routes SysCall1 into a fresh kernel model for the lifetime of the object.
class ModelGate {
 public:
  explicit ModelGate(const yhost::Scenario& scenario = {});
  ~ModelGate();

  yhost::Kernel& kernel() { return kernel_; }
  // The lines the calls so far wrote, in order.
  std::vector<std::string> lines() const;
  // Every call serviced so far, in order.
  const std::vector<yhost::CallRecord>& calls() const { return calls_; }

  yhost::CallRecord Service(uint64_t number, const void* record);

 private:
  yhost::Kernel kernel_;
  std::vector<yhost::CallRecord> calls_;
};

}  // namespace tobrin_test
