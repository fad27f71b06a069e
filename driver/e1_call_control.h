// E1 call control as the DPC and the line requests reach it: the class-10 packets of a
// board, and hook and dialling on E1 time slots. The E1 call control family fills this in;
// until then a packet is copied to the monitor log and the requests are not supported.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// One class-10 packet (header and payload, dwBytes in all), under the board's spin lock; a
// failure ends the board's pass.
NTSTATUS dwDispatchE1Packet(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwBytes);
// IOCTL_SET_HOOK on an E1 time slot: the hook value and the release cause (board mutex held).
NTSTATUS dwE1SetHook(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwHook, ULONG dwCause);
// IOCTL_DIAL on an E1 time slot: the request as a zero-filled TE1DialParams (board mutex held).
NTSTATUS dwE1Dial(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TE1DialParams* lpParams);
