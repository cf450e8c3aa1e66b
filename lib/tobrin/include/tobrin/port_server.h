// The receiving side of a port: a capability with the read right.
#pragma once

#include <stdint.h>

#include "tobrin/port_client.h"
#include "varnel/status/error.h"
#include "varnel/status/error_or.h"
#include "ytypes.h"

class PortServer {
 public:
  static vrnl::ErrorOr<PortServer> Create();

  // Wraps a port capability the process already holds; no kernel call.
  static PortServer AdoptCap(y_cap_t cap);

  // A capability for the same port with every right but reading.
  vrnl::ErrorOr<PortClient> CreateClient();

  // Waits for one message that carries exactly one capability. `*num_bytes`
  // is the room in `msg` on entry and the message's length on return.
  vrnl::ErrorCode RecvCap(uint64_t* num_bytes, char* msg, uint64_t* cap);

  // Takes, without waiting, one message of exactly one 64-bit integer and one
  // capability; EMPTY when none is waiting. A message of another shape is
  // consumed and reported as FAILED_PRECONDITION.
  vrnl::ErrorCode PollForIntCap(uint64_t* msg, uint64_t* cap);

  y_cap_t cap() const { return port_cap_; }

 private:
  explicit PortServer(y_cap_t port_cap) : port_cap_(port_cap) {}

  y_cap_t port_cap_;
};
