// The amd64 registers as gdb numbers them, over Linux's register sets: one
// table drives the target description, `g`/`G` and `p`/`P`.
#pragma once

#include <sys/user.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace yhost::gdb {

struct RegisterSets {
  user_regs_struct general;
  user_fpregs_struct fp;
};

// Registers gdb's amd64 description names, in its order.
size_t RegisterCount();

// The target description gdb asks for as target.xml.
const std::string& TargetXml();

// One register's bytes in gdb's size (little-endian); empty for a number
// past the table.
std::string ReadRegister(const RegisterSets& sets, uint64_t number);

// Writes one register from gdb's bytes; false for a number past the table
// or bytes of the wrong size.
bool WriteRegister(RegisterSets* sets, uint64_t number, std::string_view bytes);

// Every register, in order, as `g` sends them; and back, for `G`, which
// must hold all of them.
std::string ReadAllRegisters(const RegisterSets& sets);
bool WriteAllRegisters(RegisterSets* sets, std::string_view bytes);

}  // namespace yhost::gdb
