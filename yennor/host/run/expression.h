// yennor-run's -e expressions: trace=LIST picks the traced calls,
// inject=NAME:error=ERROR[:when=N[+]] makes calls fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tracer/fault_injector.h"

namespace yhost {

// The calls the trace shows; by default every one.
struct CallSelection {
  std::vector<uint64_t> numbers;
  bool except = true;  // all but `numbers`, rather than only them

  bool Selects(uint64_t number) const;
};

struct Expressions {
  CallSelection traced;
  bool trace_given = false;  // a trace= expression was given
  std::vector<Injection> injections;
};

// Applies one -e argument. Fails when it is malformed, names an unknown
// call or error, or injects the exit call.
Status ParseExpression(std::string_view text, Expressions* expressions);

}  // namespace yhost
