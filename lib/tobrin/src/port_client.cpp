#include "tobrin/port_client.h"

#include "ycall.h"

PortClient::PortClient() : port_cap_(kYennorInvalidCapability) {}

PortClient PortClient::AdoptPort(y_cap_t cap) { return PortClient(cap); }

vrnl::ErrorCode PortClient::WriteString(vrnl::String str, y_cap_t cap) {
  return static_cast<vrnl::ErrorCode>(
      YPortSend(port_cap_, str.length() + 1, str.cstr(), 1, &cap));
}
