// Line receipts: the class-0 packets of a board, which change the lines' status blocks,
// and the start of a line's session. The line receipt family fills these in; until then a
// receipt is copied to the monitor log and changes nothing.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// One class-0 packet (header and payload, dwBytes in all) of the board in the slot. The
// DPC calls it under the board's spin lock; a failure ends the board's pass.
NTSTATUS dwDispatchPacket(TMainExt* lpMainExt, ULONG dwSlot, const UCHAR* lpbPacket, ULONG dwBytes);
// The line's call has started: resources and recording as the line's parameters ask.
void StartLineSession(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine);
