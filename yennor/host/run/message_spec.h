// The init messages of yennor-run's command line: TYPE[:CAP] for --msg and
// --late, HEX[:NCAPS] for --raw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/scenario.h"

namespace yhost {

// A 64-bit number, decimal or 0x hex; nullopt when malformed or too large.
std::optional<uint64_t> ParseNumber(std::string_view text);

// TYPE[:CAP], TYPE a number or a known type's constant without its k
// ("InitSelfVmas"), CAP being proc|vmas|endpoint|vmmo|port, optionally @N.
// Without CAP a known type gets its own kind, any other an endpoint.
Result<InitMessage> ParseTypedMessage(std::string_view text);

// HEX[:NCAPS]: the bytes as hex pairs (possibly none) and NCAPS fresh
// endpoints (default 1).
Result<InitMessage> ParseRawMessage(std::string_view text);

// Bytes of the stand-in's memory a message of the command line takes at
// most while both copies of it live: the command line's and the kernel's
// queued one, with the objects its capabilities name.
uint64_t MessageCost(const InitMessage& message);

}  // namespace yhost
