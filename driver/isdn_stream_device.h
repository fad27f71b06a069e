// The ISDN stream device "\Device\QM_ISDN_STREAM": one reader takes the ISDN stream
// records (TIsdnStreamRecord) of the boards with ISDNM lines; WRITE takes control and
// line-command records, checks them and copies control records to the monitor log.
#pragma once

#include <wdm.h>

#include "driver_state.h"

inline constexpr ULONG ISDN_STREAM_RING_SIZE = 32 * 1024;

NTSTATUS dwCreateIsdnStreamDevice(TMainExt* lpMainExt);
// CREATE: allocates the ring, then writes a board record for every open board with ISDNM lines.
NTSTATUS dwOpenIsdnStreamDevice(TMainExt* lpMainExt);
void CloseIsdnStreamDevice(TMainExt* lpMainExt);
NTSTATUS dwIsdnStreamDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength);
NTSTATUS dwIsdnStreamDeviceWrite(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength);
// A board record {0xEC00, handle, line count or 0xFFFF when closed, 0}, while the device
// is open; also copied to the monitor log.
void PutIsdnStreamBoardRecord(TMainExt* lpMainExt, ULONG dwSlot, BOOLEAN blOpened);
// One class-'I' packet (header and payload, wSize bytes) of the board in the slot: its
// payload is a stream record. Called by the DPC under the board's spin lock; a failure ends
// the board's pass. Until the stream takes board records from packets, it keeps none.
NTSTATUS StoreIsdnStreamReceipt(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize);
