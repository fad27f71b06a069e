// E1 call control as the DPC and the line requests reach it: the class-10 packets of a
// board, and hook and dialling on E1 time slots.
#pragma once

#include <wdm.h>

#include <quill/e1_records.h>

#include "driver_state.h"

// One class-10 packet (header and payload, dwBytes in all), under the board's spin lock in
// the DPC's pass: CCP messages, trunk line-status messages and trace. 0xC0000185 (device
// error state set) for a trunk or sub-protocol the driver does not know and while the device
// error state is set; a message that matches no call is answered, logged and reported as
// board event 256.
NTSTATUS dwDispatchE1Packet(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwBytes);
// IOCTL_SET_HOOK on an E1 time slot: the hook value and the release cause (board mutex held).
NTSTATUS dwE1SetHook(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwHook, ULONG dwCause);
// IOCTL_DIAL on an E1 time slot: the request as a zero-filled TE1DialParams (board mutex held).
// Each number is read only within its own field.
NTSTATUS dwE1Dial(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TE1DialParams* lpParams);
