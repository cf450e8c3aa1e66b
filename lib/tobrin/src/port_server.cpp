#include "tobrin/port_server.h"

#include "ycall.h"

vrnl::ErrorOr<PortServer> PortServer::Create() {
  y_cap_t port;
  RET_ERR(YPortCreate(&port));
  return PortServer(port);
}

PortServer PortServer::AdoptCap(y_cap_t cap) { return PortServer(cap); }

vrnl::ErrorOr<PortClient> PortServer::CreateClient() {
  y_cap_t new_port;
  RET_ERR(
      YCapDuplicate(port_cap_, kYennorPerm_All & ~kYennorPerm_Read, &new_port));
  return PortClient::AdoptPort(new_port);
}

vrnl::ErrorCode PortServer::RecvCap(uint64_t* num_bytes, char* msg,
                                    uint64_t* cap) {
  uint64_t caps = 1;
  RET_ERR(YPortRecv(port_cap_, num_bytes, msg, &caps, cap));
  if (caps != 1) {
    return vrnl::FAILED_PRECONDITION;
  }
  return vrnl::OK;
}

vrnl::ErrorCode PortServer::PollForIntCap(uint64_t* msg, uint64_t* cap) {
  uint64_t bytes = 8;
  uint64_t caps = 1;
  RET_ERR(YPortPoll(port_cap_, &bytes, msg, &caps, cap));
  if (bytes != 8 || caps != 1) {
    return vrnl::FAILED_PRECONDITION;
  }
  return vrnl::OK;
}
