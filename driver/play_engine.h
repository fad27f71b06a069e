// The voice play engine: play data into the line's play ring, the pump that the DPC's play
// timers run (one board block each time one is due) and the ISDNM emulation that sends an
// ISDNM line's play data to its board in the line's own block size.
#pragma once

#include <wdm.h>

#include "command_queue.h"
#include "driver_state.h"

// The largest ISDNM emulation block: one data packet carries its word and the whole block.
inline constexpr ULONG ISDNM_EMULATION_BLOCK_MAX = QUEUE_MAX_PAYLOAD_BYTES - sizeof(ULONG);

// Appends play data in the mode and starts playing when nothing played; takes all or none
// (0x80000005 when the ring lacks room; *lpdwTaken the bytes taken). Without data, length
// or mode: playing stops and the ring is emptied. Board's spin lock taken.
NTSTATUS dwPlayLineData(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode, const UCHAR* lpbData,
                        ULONG dwLength, PULONG lpdwTaken);

// Sends the blocks that are due on the line (board's spin lock held).
void dwPumpPlayBlocks(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, ULONG dwDue);
void dwPumpIsdnmEmulationBlocks(TMainExt* lpMainExt, ULONG dwSlot, TLine* lpLine, ULONG dwDue);
// Starts (mode != 0) or stops the ISDNM emulation of the line.
NTSTATUS dwSendIsdnmEmulationCommand(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, ULONG dwMode);
