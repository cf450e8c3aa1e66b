// Scalar types, call numbers and permission bits of the Yennor kernel
// interface.
#pragma once

// Call numbers, one row each: grouped by kind of object in blocks of
// sixteen, the debug call apart from them. C++ gets one kYennor<Name>
// constant per row, the assembler one symbol of the same name. The last
// column is the class a host tool selects calls by: process (processes,
// threads, mutexes), memory, port (every call that moves messages), cap
// and debug.
#define YENNOR_CALL_NUMBERS(X)                  \
  X(ProcessExit, 0x01, process)                 \
  X(ProcessSpawn, 0x02, process)                \
  X(ThreadCreate, 0x10, process)                \
  X(ThreadStart, 0x11, process)                 \
  X(ThreadExit, 0x12, process)                  \
  X(ThreadWait, 0x13, process)                  \
  X(AddressSpaceMap, 0x21, memory)              \
  X(AddressSpaceUnMap, 0x22, memory)            \
  X(MemoryObjectCreate, 0x30, memory)           \
  X(MemoryObjectCreatePhysical, 0x31, memory)   \
  X(MemoryObjectCreateContiguous, 0x32, memory) \
  X(MemoryObjectDuplicate, 0x38, memory)        \
  X(ChannelCreate, 0x40, port)                  \
  X(ChannelSend, 0x41, port)                    \
  X(ChannelRecv, 0x42, port)                    \
  X(ChannelSendRecv, 0x43, port)                \
  X(PortCreate, 0x50, port)                     \
  X(PortSend, 0x51, port)                       \
  X(PortRecv, 0x52, port)                       \
  X(PortPoll, 0x53, port)                       \
  X(IrqRegister, 0x58, port)                    \
  X(EndpointCreate, 0x60, port)                 \
  X(EndpointSend, 0x61, port)                   \
  X(EndpointRecv, 0x62, port)                   \
  X(ReplyPortSend, 0x63, port)                  \
  X(ReplyPortRecv, 0x64, port)                  \
  X(EndpointCall, 0x65, port)                   \
  X(CapDuplicate, 0x70, cap)                    \
  X(MutexCreate, 0x80, process)                 \
  X(MutexLock, 0x81, process)                   \
  X(MutexRelease, 0x82, process)                \
  X(Debug, 0x10000, debug)

#ifdef __ASSEMBLER__
#define Y_CALL_NUMBER_SYMBOL(name, number, call_class) \
  .equ kYennor##name, number;
YENNOR_CALL_NUMBERS(Y_CALL_NUMBER_SYMBOL)
#undef Y_CALL_NUMBER_SYMBOL
#else
#include <stdint.h>

typedef uint64_t y_err_t;
typedef uint64_t y_cap_t;
typedef uint64_t y_perm_t;

#define Y_CALL_NUMBER_CONSTANT(name, number, call_class) \
  const uint64_t kYennor##name = number;
YENNOR_CALL_NUMBERS(Y_CALL_NUMBER_CONSTANT)
#undef Y_CALL_NUMBER_CONSTANT

const uint64_t kYennorInvalidCapability = 0;

// Permission bits, X(Name, bit): each is kYennorPerm_<Name>, and host tools
// print masks by these names. Bits from 0x100 up mean different rights on
// different kinds of object, so Lock/Release share values with
// SpawnProcess/SpawnThread.
#define YENNOR_PERMISSIONS(X) \
  X(Write, 0x1)               \
  X(Read, 0x2)                \
  X(Transmit, 0x10)           \
  X(Duplicate, 0x20)          \
  X(SpawnProcess, 0x100)      \
  X(SpawnThread, 0x200)       \
  X(Lock, 0x100)              \
  X(Release, 0x200)

#define Y_PERMISSION_CONSTANT(name, bit) \
  const uint64_t kYennorPerm_##name = bit;
YENNOR_PERMISSIONS(Y_PERMISSION_CONSTANT)
#undef Y_PERMISSION_CONSTANT
const y_perm_t kYennorPerm_None = 0;
const y_perm_t kYennorPerm_All = ~static_cast<y_perm_t>(0);

// The kinds of object a capability may name: X(Kind, "short name"). The
// image never asks a capability's kind; the stand-in keeps one per object
// and checks it where a call's record says a handle must name that kind.
#define YENNOR_OBJECT_KINDS(X) \
  X(Process, "proc")           \
  X(AddressSpace, "vmas")      \
  X(Endpoint, "endpoint")      \
  X(MemoryObject, "vmmo")      \
  X(Port, "port")

#endif  // __ASSEMBLER__
