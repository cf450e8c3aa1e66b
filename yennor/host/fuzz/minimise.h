// Minimising a finding: fewer messages, smaller counts, shorter bytes,
// fewer capabilities and injections, for as long as the smaller case still
// ends the same way at the same place.
#pragma once

#include <cstdint>
#include <functional>

#include "fuzz/fuzz_case.h"

namespace yhost::fuzz {

// Whether a smaller case still shows the finding.
using StillFails = std::function<bool(const FuzzCase&)>;

// The smallest case found from `c` in at most `max_tries` calls of
// `still_fails`; every case tried is within the limits.
// Precondition: still_fails(c).
FuzzCase Minimise(FuzzCase c, const StillFails& still_fails,
                  uint64_t max_tries = 2000);

}  // namespace yhost::fuzz
