// The ISDNM device "\Device\QUILLMX_ISDNM": one program's stream of the boards' ISDNM
// messages (READ) and of its ISDNM commands (WRITE). Opening it gives the process a
// process context and counts in the shared open count.
#pragma once

#include <wdm.h>

#include "driver_state.h"

inline constexpr ULONG ISDNM_RING_SIZE = 128 * 1024;

NTSTATUS dwCreateIsdnmDevice(TMainExt* lpMainExt);
// CREATE and CLOSE (through the shared open count, which holds the driver open mutex).
NTSTATUS dwOpenIsdnmDevice(TMainExt* lpMainExt, PIRP lpIrp);
void CloseIsdnmDevice(TMainExt* lpMainExt, PIRP lpIrp);
NTSTATUS dwIsdnmDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength);
NTSTATUS dwIsdnmDeviceWrite(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength);
// One class-'H' packet (header and payload, dwSize bytes) of the board in the slot, for the
// device's reader. Called by the DPC under the board's spin lock.
void DispatchIsdnmMessage(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize);
// The DPC's tick: a reader left waiting gets what the ring holds after 10 quiet ticks.
void IsdnmDeviceTick(TMainExt* lpMainExt);
