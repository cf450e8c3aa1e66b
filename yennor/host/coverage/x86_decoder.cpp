#include "coverage/x86_decoder.h"

namespace yhost {

bool OpenX86Decoder(csh* handle) {
  if (cs_open(CS_ARCH_X86, CS_MODE_64, handle) != CS_ERR_OK) return false;
  cs_option(*handle, CS_OPT_DETAIL, CS_OPT_ON);
  return true;
}

}  // namespace yhost

// The library's archive holds every architecture it decodes, and its
// dispatch names them all: 4.6 MB of tables in a program that links
// statically, enough that yennor-run no longer started in a few MiB of
// address space. Defined here, the other architectures' entries keep
// their objects out of the link; as no other is ever opened, they only
// refuse.
#define YHOST_NO_ARCH(arch)                                           \
  extern "C" cs_err arch##_global_init(void*) { return CS_ERR_ARCH; } \
  extern "C" cs_err arch##_option(void*, cs_opt_type, size_t) {       \
    return CS_ERR_ARCH;                                               \
  }
YHOST_NO_ARCH(AArch64)
YHOST_NO_ARCH(ARM)
YHOST_NO_ARCH(EVM)
YHOST_NO_ARCH(M680X)
YHOST_NO_ARCH(M68K)
YHOST_NO_ARCH(Mips)
YHOST_NO_ARCH(PPC)
YHOST_NO_ARCH(Sparc)
YHOST_NO_ARCH(SystemZ)
YHOST_NO_ARCH(TMS320C64x)
YHOST_NO_ARCH(XCore)
#undef YHOST_NO_ARCH
