// The raw E1 channel: in raw mode a program takes over a board's E1 signalling. The DPC
// puts the board's class-10 packets into the raw receive ring instead of E1 call control,
// the program reads them as raw messages (through control codes or the board's raw device)
// and its own raw messages go to the CCP and the trunks through the raw transmit ring.
//
// A raw message: {byte length, byte PROTO, u16 number, the CCP or line-status payload from
// its byte 4 on}, padded to a multiple of 4. The number names, when sending, the time slot's
// index in the time-slot table (PROTO_E1_CCP) or the trunk's index over all attics
// (PROTO_E1_LINE); when receiving, the slot's line or the trunk's index within its attic.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

// The extension of a board's raw device.
struct TE1RawDeviceContext {
  ULONG dwTag;  // DEVICE_TAG_E1_RAW
  TCountedName<QUILLMX_LINK_NAME_BYTES> DosName;
  PDRIVER_OBJECT lpDriverObject;
  PDEVICE_OBJECT lpDeviceObject;
  TMainExt* lpMainExt;
  ULONG dwBoardHandle;
  TBoard* lpBoard;
  PIRP lpPendingIrp;  // under the board's spin lock
  ULONG dwPendingLength;
  BOOLEAN blOpen;     // a program holds the device (it is exclusive)
};

// Control codes (interrupt connected, board lock; a board without E1: 0xC00000AF).
// {handle, on}: raw mode on (rings and raw device) or off.
NTSTATUS dwIoctlSetE1RawMode(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// {handle}: the waiting raw messages into the output buffer.
NTSTATUS dwIoctlReadE1Raw(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// {handle, u32, address, length} (the address a u32 from a 32-bit caller): sends the
// caller's raw messages; the bytes taken, up to the output buffer's length.
NTSTATUS dwIoctlWriteE1Raw(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// The raw device's CREATE, CLOSE, READ (at least 1024 bytes; pends when asked to and nothing
// waits) and WRITE.
NTSTATUS dwOpenE1RawDevice(PDEVICE_OBJECT lpDevice);
void CloseE1RawDevice(PDEVICE_OBJECT lpDevice);
NTSTATUS dwE1RawDeviceRead(PDEVICE_OBJECT lpDevice, PIRP lpIrp, ULONG dwLength);
NTSTATUS dwE1RawDeviceWrite(PDEVICE_OBJECT lpDevice, PIRP lpIrp, ULONG dwLength);

// Board close: raw mode ends, the pending read is cancelled and the raw indicator cleared.
// The device goes now when no program holds it and the caller runs at PASSIVE_LEVEL, else
// with its last handle, the next raw mode or the driver's unload.
void DeleteE1RawDevice(TMainExt* lpMainExt, ULONG dwSlot);
// Unload: every raw device left.
void DeleteE1RawDevices(TMainExt* lpMainExt);
// After a good pass: the raw indicator, and the pending read filled and completed when data
// waits (board's spin lock held).
void CompleteE1RawPendingRead(TMainExt* lpMainExt, ULONG dwSlot);
