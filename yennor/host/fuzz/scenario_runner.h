// Running one case of the search: its ending, its debug lines and which of
// the watched addresses it reached. The one seam between the fuzzer and
// the way runs are made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "elf/image_file.h"
#include "fuzz/fuzz_case.h"
#include "tracer/run_outcome.h"

namespace yhost::fuzz {

struct Observation {
  RunOutcome outcome;
  std::vector<std::string> lines;
  std::vector<uint64_t> hits;    // watched addresses reached, each once
  uint64_t unread_messages = 0;  // left on the init port at the end
};

class ScenarioRunner {
 public:
  virtual ~ScenarioRunner() = default;

  // Addresses every run from now on reports reaching, until unwatched.
  virtual Status Watch(uint64_t addr) = 0;
  virtual Status Unwatch(uint64_t addr) = 0;

  // Runs `c` (CheckCase holds for it) to its end, for at most
  // `timeout_seconds`.
  virtual Observation Run(const FuzzCase& c, double timeout_seconds) = 0;
};

// The runner for `image`: the fork server's; the failure says why it could
// not start.
Result<std::unique_ptr<ScenarioRunner>> MakeRunner(const ImageFile& image);

}  // namespace yhost::fuzz
