// What the process that starts the image hands it: the init messages queued
// on its init port, in order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "kernel/object_kind.h"

namespace yhost {

// A capability to grant with an init message. kProcess and kAddressSpace
// name the image's own process and address space (there is only one of
// each); the other kinds name a fresh object. `pinned` != 0 asks for that
// exact handle value in the image's table.
struct CapGrant {
  ObjectKind kind;
  uint64_t pinned = 0;

  bool operator==(const CapGrant&) const = default;
};

struct InitMessage {
  std::vector<uint8_t> bytes;
  std::vector<CapGrant> caps;
  // Queued only once the image's first poll or receive has found the init
  // port empty.
  bool late = false;
  // Queued this many times in a row: a drain of a million messages is one
  // entry, not a million copies to build, check and free. Every source of
  // messages bounds it far below 2^32 (the 512 MiB they may take), and 32
  // bits keep the entry the size it was without it.
  uint32_t count = 1;

  bool operator==(const InitMessage&) const = default;
  // The same message, whatever the counts.
  bool SameAs(const InitMessage& other) const {
    return bytes == other.bytes && caps == other.caps && late == other.late;
  }
};

static_assert(sizeof(InitMessage) == 56);

struct Scenario {
  std::vector<InitMessage> messages;
};

// Limits of one message, for the image's sends and the scenario's messages
// alike: every message must fit a receive's room.
inline constexpr uint64_t kMaxMessageBytes = 64 * 1024;
inline constexpr uint64_t kMaxMessageCaps = 16;

// Ports there may be in a run, the init port and the scenario's among them:
// each costs a queue of its own, so neither the image nor a scenario may
// make more.
inline constexpr uint64_t kMaxPorts = 4096;

// Fails, saying why, when a kernel cannot be built for `scenario`: a
// message over the limits or counted 0 times, more ports than there may
// be, a handle pinned twice. Kernel::Create checks with it. Messages are
// numbered as queued, each repetition on its own.
Status CheckScenario(const Scenario& scenario);

// The 8 bytes of an init message of `type`: the type, little-endian.
std::vector<uint8_t> InitTypeBytes(uint64_t type);

// The type the first 8 bytes of a message hold, read the same way.
// Precondition: bytes.size() >= 8.
uint64_t InitTypeOf(std::span<const uint8_t> bytes);

// The seven messages of the init type table, in table order, each with a
// capability of its own kind.
Scenario DefaultScenario();

// The kind a known init type is granted with; kEndpoint for other types.
ObjectKind KindForInitType(uint64_t type);

}  // namespace yhost
