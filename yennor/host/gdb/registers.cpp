#include "gdb/registers.h"

#include <cstddef>
#include <cstring>

namespace yhost::gdb {
namespace {

enum class Set { kGeneral, kFp };

struct Register {
  const char* name;
  unsigned bits;     // gdb's size
  const char* type;  // gdb's type name
  Set set;
  size_t offset;  // into the Linux register set
  size_t size;    // bytes there; gdb's bytes past it read as 0
  const char* feature;
};

constexpr const char* kCore = "org.gnu.gdb.i386.core";
constexpr const char* kSse = "org.gnu.gdb.i386.sse";

#define GP(name, bits, type, field)                                     \
  Register {                                                            \
    name, bits, type, Set::kGeneral, offsetof(user_regs_struct, field), \
        bits / 8, kCore                                                 \
  }
#define FP(name, bits, type, field, at, size, feature)                      \
  Register {                                                                \
    name, bits, type, Set::kFp, offsetof(user_fpregs_struct, field) + (at), \
        size, feature                                                       \
  }
#define ST(n) FP("st" #n, 80, "i387_ext", st_space, 16 * (n), 10, kCore)
#define XMM(n) FP("xmm" #n, 128, "vec128", xmm_space, 16 * (n), 16, kSse)

// The order of gdb's 64bit-core and 64bit-sse features.
const Register kRegisters[] = {
    GP("rax", 64, "int64", rax),
    GP("rbx", 64, "int64", rbx),
    GP("rcx", 64, "int64", rcx),
    GP("rdx", 64, "int64", rdx),
    GP("rsi", 64, "int64", rsi),
    GP("rdi", 64, "int64", rdi),
    GP("rbp", 64, "data_ptr", rbp),
    GP("rsp", 64, "data_ptr", rsp),
    GP("r8", 64, "int64", r8),
    GP("r9", 64, "int64", r9),
    GP("r10", 64, "int64", r10),
    GP("r11", 64, "int64", r11),
    GP("r12", 64, "int64", r12),
    GP("r13", 64, "int64", r13),
    GP("r14", 64, "int64", r14),
    GP("r15", 64, "int64", r15),
    GP("rip", 64, "code_ptr", rip),
    GP("eflags", 32, "i386_eflags", eflags),
    GP("cs", 32, "int32", cs),
    GP("ss", 32, "int32", ss),
    GP("ds", 32, "int32", ds),
    GP("es", 32, "int32", es),
    GP("fs", 32, "int32", fs),
    GP("gs", 32, "int32", gs),
    ST(0),
    ST(1),
    ST(2),
    ST(3),
    ST(4),
    ST(5),
    ST(6),
    ST(7),
    FP("fctrl", 32, "int", cwd, 0, 2, kCore),
    FP("fstat", 32, "int", swd, 0, 2, kCore),
    FP("ftag", 32, "int", ftw, 0, 2, kCore),
    FP("fiseg", 32, "int", rip, 4, 4, kCore),
    FP("fioff", 32, "int", rip, 0, 4, kCore),
    FP("foseg", 32, "int", rdp, 4, 4, kCore),
    FP("fooff", 32, "int", rdp, 0, 4, kCore),
    FP("fop", 32, "int", fop, 0, 2, kCore),
    XMM(0),
    XMM(1),
    XMM(2),
    XMM(3),
    XMM(4),
    XMM(5),
    XMM(6),
    XMM(7),
    XMM(8),
    XMM(9),
    XMM(10),
    XMM(11),
    XMM(12),
    XMM(13),
    XMM(14),
    XMM(15),
    FP("mxcsr", 32, "i386_mxcsr", mxcsr, 0, 4, kSse),
};

#undef GP
#undef FP
#undef ST
#undef XMM

constexpr size_t kCount = sizeof(kRegisters) / sizeof(kRegisters[0]);

const char* SetBase(const RegisterSets& sets, Set set) {
  return set == Set::kGeneral ? reinterpret_cast<const char*>(&sets.general)
                              : reinterpret_cast<const char*>(&sets.fp);
}

// The types gdb's features use that are not built in.
constexpr std::string_view kTypes =
    "<flags id=\"i386_eflags\" size=\"4\">"
    "<field name=\"CF\" start=\"0\" end=\"0\"/>"
    "<field name=\"PF\" start=\"2\" end=\"2\"/>"
    "<field name=\"AF\" start=\"4\" end=\"4\"/>"
    "<field name=\"ZF\" start=\"6\" end=\"6\"/>"
    "<field name=\"SF\" start=\"7\" end=\"7\"/>"
    "<field name=\"TF\" start=\"8\" end=\"8\"/>"
    "<field name=\"IF\" start=\"9\" end=\"9\"/>"
    "<field name=\"DF\" start=\"10\" end=\"10\"/>"
    "<field name=\"OF\" start=\"11\" end=\"11\"/>"
    "</flags>";
constexpr std::string_view kSseTypes =
    "<vector id=\"v4i32\" type=\"int32\" count=\"4\"/>"
    "<vector id=\"v2i64\" type=\"int64\" count=\"2\"/>"
    "<union id=\"vec128\"><field name=\"v4_int32\" type=\"v4i32\"/>"
    "<field name=\"v2_int64\" type=\"v2i64\"/>"
    "<field name=\"uint128\" type=\"uint128\"/></union>"
    "<flags id=\"i386_mxcsr\" size=\"4\">"
    "<field name=\"IE\" start=\"0\" end=\"0\"/></flags>";

std::string BuildXml() {
  std::string xml =
      "<?xml version=\"1.0\"?><!DOCTYPE target SYSTEM \"gdb-target.dtd\">"
      "<target><architecture>i386:x86-64</architecture>";
  const char* open = nullptr;
  for (const Register& r : kRegisters) {
    if (r.feature != open) {
      if (open) xml += "</feature>";
      open = r.feature;
      xml += std::string("<feature name=\"") + open + "\">";
      xml += open == kCore ? kTypes : kSseTypes;
    }
    xml += std::string("<reg name=\"") + r.name + "\" bitsize=\"" +
           std::to_string(r.bits) + "\" type=\"" + r.type + "\"/>";
  }
  return xml + "</feature></target>";
}

}  // namespace

size_t RegisterCount() { return kCount; }

const std::string& TargetXml() {
  static const std::string xml = BuildXml();
  return xml;
}

std::string ReadRegister(const RegisterSets& sets, uint64_t number) {
  if (number >= kCount) return "";
  const Register& r = kRegisters[number];
  std::string bytes(r.bits / 8, '\0');
  std::memcpy(bytes.data(), SetBase(sets, r.set) + r.offset, r.size);
  return bytes;
}

bool WriteRegister(RegisterSets* sets, uint64_t number,
                   std::string_view bytes) {
  if (number >= kCount) return false;
  const Register& r = kRegisters[number];
  if (bytes.size() != r.bits / 8) return false;
  char* base = const_cast<char*>(SetBase(*sets, r.set));
  std::memcpy(base + r.offset, bytes.data(), r.size);
  return true;
}

std::string ReadAllRegisters(const RegisterSets& sets) {
  std::string bytes;
  for (size_t i = 0; i < kCount; ++i) bytes += ReadRegister(sets, i);
  return bytes;
}

bool WriteAllRegisters(RegisterSets* sets, std::string_view bytes) {
  RegisterSets updated = *sets;
  for (size_t i = 0; i < kCount; ++i) {
    const size_t size = kRegisters[i].bits / 8;
    if (bytes.size() < size) return false;
    WriteRegister(&updated, i, bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  if (!bytes.empty()) return false;
  *sets = updated;
  return true;
}

}  // namespace yhost::gdb
