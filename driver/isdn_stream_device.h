// The ISDN stream device "\Device\QM_ISDN_STREAM": one reader takes the ISDN stream
// records (TIsdnStreamRecord) of the boards with ISDNM lines; WRITE takes control and
// line-command records, checks them and copies control records to the monitor log.
#pragma once

#include <wdm.h>

#include "driver_state.h"

inline constexpr ULONG ISDN_STREAM_RING_SIZE = 32 * 1024;

NTSTATUS dwCreateIsdnStreamDevice(TMainExt* lpMainExt);
// CREATE: allocates the ring, then writes a board record for every open board with ISDNM
// lines; 0x80000011 while already open (the ring in use stays).
NTSTATUS dwOpenIsdnStreamDevice(TMainExt* lpMainExt);
void CloseIsdnStreamDevice(TMainExt* lpMainExt);
// READ: whole records; a record that does not fit the buffer fails the read with 0xC0000023.
NTSTATUS dwIsdnStreamDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength);
// WRITE: checks control and line-command records; nothing is sent to the boards.
NTSTATUS dwIsdnStreamDeviceWrite(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength);
// A board record {0xEC00, handle, line count or 0xFFFF when closed, 0}, while the device
// is open; also copied to the monitor log.
void PutIsdnStreamBoardRecord(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blOpened);
// One class-'I' packet (header and payload, dwSize bytes) of the board in the slot: its
// payload is a stream record, stored while the device is open. Only whole text and data
// records are taken (0xC0000185 otherwise, which ends the board's pass); w1 of a data
// record becomes the board's handle. A full ring loses the record, counted and logged.
// Called by the DPC under the board's spin lock.
NTSTATUS StoreIsdnStreamReceipt(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize);
