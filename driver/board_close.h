// Board close: a process leaves an open board; the board really closes when no process is
// left, and the interrupt then moves to the next running board if this one owned it.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

// IOCTL_CLOSE_BOARD {u32 handle}: detaches the caller; closes the board when it was the
// last. A slot open for direct I/O only: 0xC00000AF. A close that closed the board answers
// success even when the interrupt could not move (that failure sets the device error
// state 0xFF05).
NTSTATUS dwIoctlCloseBoard(TMainExt* lpMainExt, TIoctlRequest* lpRequest);

// Really closes the board in the slot (caller holds the lifetime lock, the board-table mutex
// and the board's fast mutex): the interrupt released, CloseBoard; a board also open for
// direct I/O stays open for it. The interrupt moves on when the lifetime lock is released.
void CloseBoardAndMoveInterrupt(TMainExt* lpMainExt, ULONG dwSlot);
