// Fault injection: which calls the stand-in refuses with an error instead
// of servicing them (-e inject=).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace yhost {

// Calls numbered `number` fail with `error`: the `first`-th of them,
// counting from 1, and with `onward` every one after it too.
struct Injection {
  uint64_t number = 0;
  uint64_t error = 0;
  uint64_t first = 1;
  bool onward = true;
};

class FaultInjector {
 public:
  explicit FaultInjector(std::vector<Injection> injections = {});

  // Counts one more call numbered `number`; the error it fails with, from
  // the first injection given that applies, or nullopt to service it.
  std::optional<uint64_t> Next(uint64_t number);

 private:
  std::vector<Injection> injections_;
  std::vector<uint64_t> seen_;  // calls of each injection's number so far
};

}  // namespace yhost
