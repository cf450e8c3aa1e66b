// What makes a run a finding, and the name it is filed under: its ending
// and the place in the image it ended at. An ordinary non-zero status is an
// outcome, not a finding, unless --fail-status lists it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elf/elf_image.h"
#include "fuzz/scenario_runner.h"

namespace yhost::fuzz {

struct Finding {
  // "sigsegv" (the signal's name), "timeout", "deadlock", "check",
  // "crash", or "status-N" for a status of --fail-status.
  std::string ending;
  // "boom+0x4": the faulting instruction, the code that waited or was
  // running at the time limit, the caller of check or crash; may be empty.
  std::string place;

  // "sigsegv-boom+0x4", in the characters a file name may hold.
  std::string Name() const;
  bool operator==(const Finding&) const = default;
};

struct FindingRules {
  std::vector<uint64_t> fail_statuses;
  // The entry of the image's `crash`, watched in every run; 0 when it has
  // none.
  uint64_t crash_entry = 0;
};

// The finding `seen` is, before its place is known for a check or crash
// ending (ExitCaller finds that); nullopt for an outcome that is none,
// among them a time-out with more messages unread than a case of ordinary
// counts queues.
std::optional<Finding> FindingOf(const Observation& seen,
                                 const FindingRules& rules);

// The entry of the function `name` ("crash"), C++ or C; 0 when the image
// has none.
uint64_t FunctionEntry(const ElfImage& elf, std::string_view name);

// The line `check` writes before it exits with `code`.
std::string CheckText(uint64_t code);

}  // namespace yhost::fuzz
