// yennor-run's -e expressions: trace=LIST picks the traced calls,
// inject=NAME:error=ERROR[:when=N[+]] makes calls fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "kernel/fault_injector.h"

namespace yhost {

// The calls the trace shows (-e trace=); by default every one.
struct TracedCalls {
  std::vector<uint64_t> numbers;  // each once
  bool except = true;             // all but `numbers`, rather than only them

  bool Selects(uint64_t number) const;
  void Add(uint64_t number);
  void Remove(uint64_t number);
};

// What the -e options say of the calls: which the trace shows, which fail.
struct CallRules {
  TracedCalls traced;
  bool trace_given = false;  // a trace= expression was given
  std::vector<Injection> injections;
};

// Applies one -e argument. Fails when it is malformed, names an unknown
// call, class or error, or injects the exit call; `expressions` is then
// left as it was. The trace= lists add up: the first starts from no call,
// or with ! from every call, and each then adds its calls, or with ! takes
// them away. A list names calls, classes of calls (%port) of the call
// table, `all` or `none`.
Status ParseExpression(std::string_view text, CallRules* expressions);

}  // namespace yhost
