// The disassembler's x86-64 decoder, opened with instruction details.
#pragma once

#include <capstone/capstone.h>

namespace yhost {

// False when the library cannot open it.
bool OpenX86Decoder(csh* handle);

}  // namespace yhost
