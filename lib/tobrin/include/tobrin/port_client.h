// The sending side of a port: a capability without the read right.
#pragma once

#include <stdint.h>

#include "varnel/status/error.h"
#include "varnel/string/string.h"
#include "ytypes.h"

class PortClient {
 public:
  PortClient();

  // Wraps a sending capability the process already holds; no kernel call.
  static PortClient AdoptPort(y_cap_t cap);

  // Sends the text with its terminating NUL, and `cap`.
  vrnl::ErrorCode WriteString(vrnl::String str, y_cap_t cap);

  y_cap_t cap() const { return port_cap_; }
  bool empty() const { return port_cap_ == kYennorInvalidCapability; }

 private:
  explicit PortClient(y_cap_t port_cap) : port_cap_(port_cap) {}

  y_cap_t port_cap_;
};
