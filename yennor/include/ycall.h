// Request records and wrappers of the kernel calls, and the gate they go
// through.
//
// Every call is declared once, as one entry of YENNOR_CALLS:
//   X(Name, "what it does", (type, field, role...), ...)
// with its typed fields in record order. Each entry produces the record
// Y<Name>Req and the inline wrapper Y<Name>, which builds the record on the
// stack and passes it to the gate with kYennor<Name>. Host tools expand the
// same list to decode, check and print records, so adding a call is one
// line here.
//
// A field is (type, name) for a plain value or pointer, or carries its role
// after the name:
//   Handle, Kind, rights   a capability the call uses: it must name an
//                          object of Kind (YENNOR_OBJECT_KINDS, or Any) and
//                          hold every bit of `rights`
//   NewHandle, Kind        where the call writes the handle of a new
//                          capability to an object of Kind
//   SentHandles, Kind, rights
//                          the handles a message carries away; each must
//                          name Kind and hold `rights`
//   Perms                  a permission mask
//   Text                   the address of NUL-terminated text
//   Address                where the call writes an address
#pragma once

#include "ytypes.h"

// The gate: issues `syscall` with `number` in rdi and `first` in rsi and
// returns rax. An assembly routine (yennor/usr/ycall.S), so it stays one
// function whatever the link inlines around it.
extern "C" y_err_t SysCall1(uint64_t number, const void* first);

#define YENNOR_CALLS(X)                                                     \
  X(ProcessExit, "Ends the calling process with `code` as its status.",     \
    (uint64_t, code))                                                       \
  X(AddressSpaceMap,                                                        \
    "Maps a whole memory object into an address space; the kernel writes "  \
    "where it went to *vaddr.",                                             \
    (y_cap_t, vmas_cap, Handle, AddressSpace, kYennorPerm_Write),           \
    (uint64_t, vmas_offset),                                                \
    (y_cap_t, vmmo_cap, Handle, MemoryObject, kYennorPerm_None),            \
    (uint64_t*, vaddr, Address))                                            \
  X(MemoryObjectCreate,                                                     \
    "Creates a memory object of `size` bytes and writes its capability to " \
    "*vmmo_cap.",                                                           \
    (uint64_t, size), (y_cap_t*, vmmo_cap, NewHandle, MemoryObject))        \
  X(PortCreate, "Creates a port and writes its capability to *port_cap.",   \
    (y_cap_t*, port_cap, NewHandle, Port))                                  \
  X(PortSend,                                                               \
    "Queues one message of `num_bytes` bytes and `num_caps` capabilities "  \
    "on a port.",                                                           \
    (y_cap_t, port_cap, Handle, Port, kYennorPerm_Write),                   \
    (uint64_t, num_bytes), (const void*, data), (uint64_t, num_caps),       \
    (y_cap_t*, caps, SentHandles, Any, kYennorPerm_Transmit))               \
  X(PortRecv,                                                               \
    "Takes the next message off a port, waiting for one; the counts hold "  \
    "the room on entry and the message's sizes on return.",                 \
    (y_cap_t, port_cap, Handle, Port, kYennorPerm_Read),                    \
    (uint64_t*, num_bytes), (void*, data), (uint64_t*, num_caps),           \
    (y_cap_t*, caps))                                                       \
  X(PortPoll, "As PortRecv, but returns EMPTY at once when none waits.",    \
    (y_cap_t, port_cap, Handle, Port, kYennorPerm_Read),                    \
    (uint64_t*, num_bytes), (void*, data), (uint64_t*, num_caps),           \
    (y_cap_t*, caps))                                                       \
  X(CapDuplicate,                                                           \
    "Writes to *cap_out a new capability for the object of `cap_in`, its "  \
    "rights limited to `perm_mask`.",                                       \
    (y_cap_t, cap_in, Handle, Any, kYennorPerm_Duplicate),                  \
    (y_perm_t, perm_mask, Perms), (y_cap_t*, cap_out, NewHandle, Any))      \
  X(Debug, "Writes the text at `message` as one line of debug output.",     \
    (const char*, message, Text))

// Y_FOR_EACH(m, sep, (t1, n1, ...), (t2, n2, ...), ...) expands to
// m(t1, n1, ...) sep() m(t2, n2, ...) ...; up to five fields.
#define Y_EMPTY()
#define Y_COMMA() ,
#define Y_APPLY(m, field) m field
#define Y_FE_1(m, s, a) Y_APPLY(m, a)
#define Y_FE_2(m, s, a, ...) Y_APPLY(m, a) s() Y_FE_1(m, s, __VA_ARGS__)
#define Y_FE_3(m, s, a, ...) Y_APPLY(m, a) s() Y_FE_2(m, s, __VA_ARGS__)
#define Y_FE_4(m, s, a, ...) Y_APPLY(m, a) s() Y_FE_3(m, s, __VA_ARGS__)
#define Y_FE_5(m, s, a, ...) Y_APPLY(m, a) s() Y_FE_4(m, s, __VA_ARGS__)
#define Y_FE_PICK(_1, _2, _3, _4, _5, name, ...) name
#define Y_FOR_EACH(m, s, ...)                                            \
  Y_FE_PICK(__VA_ARGS__, Y_FE_5, Y_FE_4, Y_FE_3, Y_FE_2, Y_FE_1, unused) \
  (m, s, __VA_ARGS__)

#define Y_FIELD_DECL(type, name, ...) type name;
#define Y_FIELD_PARAM(type, name, ...) type name
#define Y_FIELD_NAME(type, name, ...) name

// Y_RESULT_ATTR(name) is [[nodiscard]], so that a call's error cannot be
// dropped by mistake, except for the calls that never return with one:
// those define Y_NO_RESULT_<name> as `~,`, which moves the empty argument
// into Y_SECOND's place.
#define Y_NO_RESULT_ProcessExit ~,
#define Y_SECOND(a, b, ...) b
#define Y_PICK_ATTR(...) Y_SECOND(__VA_ARGS__)
#define Y_RESULT_ATTR(name) Y_PICK_ATTR(Y_NO_RESULT_##name, [[nodiscard]], )

#define Y_DECLARE_CALL(name, doc, ...)                                      \
  struct Y##name##Req {                                                     \
    Y_FOR_EACH(Y_FIELD_DECL, Y_EMPTY, __VA_ARGS__)                          \
  };                                                                        \
  Y_RESULT_ATTR(name)                                                       \
  inline y_err_t Y##name(Y_FOR_EACH(Y_FIELD_PARAM, Y_COMMA, __VA_ARGS__)) { \
    Y##name##Req req = {Y_FOR_EACH(Y_FIELD_NAME, Y_COMMA, __VA_ARGS__)};    \
    return SysCall1(kYennor##name, &req);                                   \
  }

YENNOR_CALLS(Y_DECLARE_CALL)

// The kernel reads records as packed 8-byte little-endian fields.
static_assert(sizeof(YProcessExitReq) == 8);
static_assert(sizeof(YAddressSpaceMapReq) == 32);
static_assert(__builtin_offsetof(YAddressSpaceMapReq, vmas_offset) == 8);
static_assert(__builtin_offsetof(YAddressSpaceMapReq, vmmo_cap) == 16);
static_assert(__builtin_offsetof(YAddressSpaceMapReq, vaddr) == 24);
static_assert(sizeof(YMemoryObjectCreateReq) == 16);
static_assert(__builtin_offsetof(YMemoryObjectCreateReq, vmmo_cap) == 8);
static_assert(sizeof(YPortCreateReq) == 8);
static_assert(sizeof(YPortSendReq) == 40);
static_assert(__builtin_offsetof(YPortSendReq, num_bytes) == 8);
static_assert(__builtin_offsetof(YPortSendReq, data) == 16);
static_assert(__builtin_offsetof(YPortSendReq, num_caps) == 24);
static_assert(__builtin_offsetof(YPortSendReq, caps) == 32);
static_assert(sizeof(YPortRecvReq) == 40);
static_assert(__builtin_offsetof(YPortRecvReq, num_bytes) == 8);
static_assert(__builtin_offsetof(YPortRecvReq, data) == 16);
static_assert(__builtin_offsetof(YPortRecvReq, num_caps) == 24);
static_assert(__builtin_offsetof(YPortRecvReq, caps) == 32);
static_assert(sizeof(YPortPollReq) == 40);
static_assert(__builtin_offsetof(YPortPollReq, num_bytes) == 8);
static_assert(__builtin_offsetof(YPortPollReq, data) == 16);
static_assert(__builtin_offsetof(YPortPollReq, num_caps) == 24);
static_assert(__builtin_offsetof(YPortPollReq, caps) == 32);
static_assert(sizeof(YCapDuplicateReq) == 24);
static_assert(__builtin_offsetof(YCapDuplicateReq, perm_mask) == 8);
static_assert(__builtin_offsetof(YCapDuplicateReq, cap_out) == 16);
static_assert(sizeof(YDebugReq) == 8);
