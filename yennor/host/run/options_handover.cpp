// What the options hand over to the run: the kernel and the tracer's
// options. Apart from the parser, which is fuzzed without the tracer.
#include "run/options.h"

namespace yhost {

Result<Kernel> RunOptions::MakeKernel() const {
  Kernel kernel = YHOST_TRY(Kernel::Create(scenario));
  kernel.InjectFaults(injections);
  return kernel;
}

TraceOptions RunOptions::Trace() const {
  TraceOptions trace;
  trace.count_instructions = count_instructions;
  trace.keep_registers = keep_registers;
  trace.time_calls = summary;
  trace.backend = backend;
  trace.timeout_seconds =
      gdb && !timeout_given ? kMaxTimeoutSeconds : timeout_seconds;
  return trace;
}

}  // namespace yhost
