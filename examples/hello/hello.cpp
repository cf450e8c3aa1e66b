// hello: a first program of one's own on Yennor. It takes the capabilities
// its starter grants, greets, lists the boot memory objects it was given and
// exits with their number as its status.
#include <stdint.h>

#include "tobrin/debug.h"
#include "tobrin/init.h"
#include "varnel/container/vector.h"
#include "varnel/status/error.h"
#include "varnel/string/string.h"
#include "yglobal.h"
#include "ytypes.h"

extern "C" uint64_t main(uint64_t init_port) {
  // First of all: the heap is mapped through the address-space capability,
  // which arrives on the init port, so nothing may allocate before the port
  // has been read.
  RET_ERR(ParseInitPort(init_port));

  vrnl::String name("hello");
  dbgln("{}: started with init port {}", name, init_port);

  const uint64_t granted[] = {gBootVessirVmmoCap, gBootQuellmereVmmoCap,
                              gBootPciVmmoCap, gBootFramebufferVmmoCap};
  vrnl::Vector<uint64_t> boot_objects;
  for (uint64_t cap : granted) {
    if (cap != kYennorInvalidCapability) {
      boot_objects.PushBack(cap);
    }
  }
  for (uint64_t i = 0; i < boot_objects.size(); i++) {
    dbgln("boot memory object {} is capability {x}", i, boot_objects[i]);
  }
  return boot_objects.size();
}
