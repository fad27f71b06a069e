// Board slots: their initial state and the release of an open slot.
#pragma once

#include "driver_state.h"

// Every slot free: handle QUILLMX_INVALID_HANDLE, its fast mutex and spin lock initialised,
// its back pointer cleared.
void InitBoardSlots(TMainExt* lpMainExt);
// Closes an open slot (caller holds the board's fast mutex): the handle is cleared first,
// under the slot's spin lock, then the slot's memory and its processes are released.
void CloseBoard(TMainExt* lpMainExt, TBoard* lpBoard);
