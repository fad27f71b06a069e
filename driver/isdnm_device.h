// The ISDNM device "\Device\QUILLMX_ISDNM": one program's stream of the boards' ISDNM
// messages (READ) and of its ISDNM commands (WRITE). Opening it gives the process a
// process context and counts in the shared open count.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

inline constexpr ULONG ISDNM_RING_SIZE = 128 * 1024;

NTSTATUS dwCreateIsdnmDevice(TMainExt* lpMainExt);
// CREATE and CLOSE (through the shared open count, which holds the driver open mutex).
NTSTATUS dwOpenIsdnmDevice(TMainExt* lpMainExt, PIRP lpIrp);
void CloseIsdnmDevice(TMainExt* lpMainExt, PIRP lpIrp);
NTSTATUS dwIsdnmDeviceRead(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength);
// WRITE: TIsdnmMessageHeader records, each queued as one class-'H' packet to the ISDNM line
// it names; the first bad record ends the write with its status (0xC0000088 for a bad
// length, media or line), the records before it stay queued.
NTSTATUS dwIsdnmDeviceWrite(TMainExt* lpMainExt, PIRP lpIrp, ULONG dwLength);
// IOCTL_ISDNM_COMMAND (TIsdnmCommand): the command to the interface of the board line in
// command byte 2 (nothing for a line beyond the board's); EMUL_SIZE_10MS sets the line's
// emulation block size (2..4096, else 0xC000000D) first. A command the queue refuses
// answers the queue's status.
NTSTATUS dwIoctlIsdnmCommand(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// One class-'H' packet (header and payload, dwSize bytes) of the board in the slot, for the
// device's reader. Called by the DPC under the board's spin lock.
void DispatchIsdnmMessage(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwSize);
// The DPC's tick: a reader left waiting gets what the ring holds after 10 quiet ticks.
void IsdnmDeviceTick(TMainExt* lpMainExt);
