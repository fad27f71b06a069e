// What the DPC does for a board's lines every tick besides the exchange: pacing voice play
// and the FXO line-state time-out. Both run under the board's spin lock.
#pragma once

#include "driver_state.h"

// Ticks an FXO or FXOM line waits under supervision before it counts as connected.
inline constexpr ULONG LINE_SUPERVISION_TICKS = 200;
// Line event posted when supervision connects a line.
inline constexpr ULONG LINE_EVENT_CONNECTED = 7;

// Pumps the play blocks that are due on every playing line: one block per 2 ticks for
// codecs 1 to 5 (per tick on ISDNM lines), per tick for codec 6, per 3 ticks for codecs 7
// and 8. The play tick advances by the ticks the blocks used, so that ticks a DPC pass
// coalesced are made up, not lost.
void CheckPlayTimers(TMainExt* lpMainExt, ULONG dwSlot);
// FXO and FXOM lines whose state stamp is 200 ticks old are connected: bits 16, 0 and 5
// set, bits 3 and 29 reported clear, the line's session started and event 7 posted.
void CheckLineTimeouts(TMainExt* lpMainExt, ULONG dwSlot);
// Bit 31 in every line's event and state words (a failed pass).
void MarkBoardLinesFailed(TBoard* lpBoard);
// A packet of the board's current DPC pass reported the board failed: the device error
// state takes dwErrorState and the pass refuses the board's later packets. The next pass
// starts clean, so one bad pass does not keep the driver in error.
void FailBoardPass(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwErrorState);
