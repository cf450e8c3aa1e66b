// Scalar types, call numbers and permission bits of the Yennor kernel
// interface.
#pragma once

#include <stdint.h>

typedef uint64_t y_err_t;
typedef uint64_t y_cap_t;
typedef uint64_t y_perm_t;

// Call numbers, grouped by kind of object in blocks of sixteen.
const uint64_t kYennorProcessExit = 0x01;
const uint64_t kYennorProcessSpawn = 0x02;

const uint64_t kYennorThreadCreate = 0x10;
const uint64_t kYennorThreadStart = 0x11;
const uint64_t kYennorThreadExit = 0x12;
const uint64_t kYennorThreadWait = 0x13;

const uint64_t kYennorAddressSpaceMap = 0x21;
const uint64_t kYennorAddressSpaceUnMap = 0x22;

const uint64_t kYennorMemoryObjectCreate = 0x30;
const uint64_t kYennorMemoryObjectCreatePhysical = 0x31;
const uint64_t kYennorMemoryObjectCreateContiguous = 0x32;
const uint64_t kYennorMemoryObjectDuplicate = 0x38;

const uint64_t kYennorChannelCreate = 0x40;
const uint64_t kYennorChannelSend = 0x41;
const uint64_t kYennorChannelRecv = 0x42;
const uint64_t kYennorChannelSendRecv = 0x43;

const uint64_t kYennorPortCreate = 0x50;
const uint64_t kYennorPortSend = 0x51;
const uint64_t kYennorPortRecv = 0x52;
const uint64_t kYennorPortPoll = 0x53;
const uint64_t kYennorIrqRegister = 0x58;

const uint64_t kYennorEndpointCreate = 0x60;
const uint64_t kYennorEndpointSend = 0x61;
const uint64_t kYennorEndpointRecv = 0x62;
const uint64_t kYennorReplyPortSend = 0x63;
const uint64_t kYennorReplyPortRecv = 0x64;
const uint64_t kYennorEndpointCall = 0x65;

const uint64_t kYennorCapDuplicate = 0x70;

const uint64_t kYennorMutexCreate = 0x80;
const uint64_t kYennorMutexLock = 0x81;
const uint64_t kYennorMutexRelease = 0x82;

// Stands apart from the object blocks.
const uint64_t kYennorDebug = 0x10000;

const uint64_t kYennorInvalidCapability = 0;

// Permission bits. Bits from 0x100 up mean different rights on different
// kinds of object, so Lock/Release share values with SpawnProcess/SpawnThread.
const uint64_t kYennorPerm_Write = 0x1;
const uint64_t kYennorPerm_Read = 0x2;
const uint64_t kYennorPerm_Transmit = 0x10;
const uint64_t kYennorPerm_Duplicate = 0x20;
const uint64_t kYennorPerm_SpawnProcess = 0x100;
const uint64_t kYennorPerm_SpawnThread = 0x200;
const uint64_t kYennorPerm_Lock = 0x100;
const uint64_t kYennorPerm_Release = 0x200;
const y_perm_t kYennorPerm_None = 0;
const y_perm_t kYennorPerm_All = ~static_cast<y_perm_t>(0);
